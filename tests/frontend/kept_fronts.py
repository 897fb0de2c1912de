"""Checks the pages a GUI front end saved from a duplex stack whose backs
are blank, scanned with blank sides skipped: they must be the fronts only,
in order, each byte for byte the front a twin scanner gave scanimage
without clean-up, and upright.

    kept_fronts.py MODE TWIN_DIR SAVED...

MODE is colour (the pages as they arrive) or text (simple-scan's Text
pages, which it keeps at 2 bits a pixel: the twin's grey is cut the same
way). TWIN_DIR holds twin-1.pnm, twin-2.pnm, ... of the twin's whole batch,
so sheet k's front is twin-(2k-1). Upright: the text page's top margin
(above its heading) is narrower than its bottom margin, which turned half
round it would not be.
"""

import os
import sys

from PIL import Image


def pixels(path, mode):
    return Image.open(path).convert("RGB" if mode == "colour" else "L")


def upright(page):
    grey = page.convert("L")
    width, height = grey.size
    data = grey.tobytes()
    inked = [y for y in range(height) if min(data[y * width:(y + 1) * width]) < 128]
    return bool(inked) and inked[0] < height - 1 - inked[-1]


def which_side(page, mode, twin_dir, twins):
    """What a page that is not its front is, as far as the twin tells."""
    for side in range(1, twins + 1):
        twin = pixels(os.path.join(twin_dir, f"twin-{side}.pnm"), mode)
        for turn, label in ((0, ""), (180, "turned half round ")):
            want = twin.rotate(turn).tobytes()
            if mode == "text":
                want = bytes((v >> 6) * 85 for v in want)
            if twin.size == page.size and page.tobytes() == want:
                return f"it is the twin's side {side} {label}".strip()
    return f"{page.size[0]}x{page.size[1]}, no side of the twin"


def main():
    mode, twin_dir, saved = sys.argv[1], sys.argv[2], sys.argv[3:]
    twins = len([n for n in os.listdir(twin_dir) if n.startswith("twin-")])
    fronts = (twins + 1) // 2
    problems = []
    if len(saved) != fronts:
        problems.append(f"{len(saved)} pages saved, {fronts} fronts in the stack")
    for number, path in enumerate(saved[:fronts], 1):
        page = pixels(path, mode)
        front = pixels(os.path.join(twin_dir, f"twin-{2 * number - 1}.pnm"), mode)
        want = front.tobytes()
        if mode == "text":
            want = bytes((v >> 6) * 85 for v in want)
        if page.size != front.size or page.tobytes() != want:
            problems.append(f"page {number} is not sheet {number}'s front: "
                            + which_side(page, mode, twin_dir, twins))
        elif not upright(page):
            problems.append(f"page {number} is not upright")
        else:
            print(f"    page {number}: sheet {number}'s front, upright")
    for problem in problems:
        print(f"FAIL: {problem}")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
