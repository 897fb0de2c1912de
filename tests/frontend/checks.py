"""The failure count of the Python front-end clients: check() prints each
failure, failures() is the exit status."""

_failures = 0


def check(label, expected, actual):
    global _failures
    if expected != actual:
        _failures += 1
        print(f"FAIL: {label}: expected {expected!r}, got {actual!r}")


def failures():
    return _failures
