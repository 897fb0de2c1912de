"""A virtual scanner's wire log (JSON lines) as the Python front-end
clients read it, and the chart page a glass scan must give."""
import json
import subprocess


class WireLog:
    def __init__(self, path):
        self.path = path

    def entries(self):
        with open(self.path) as f:
            return [json.loads(line) for line in f]

    def commands(self, since=0):
        """The command names from entry `since` on."""
        return [e.get('name') for e in self.entries()[since:] if e.get('kind') == 'cmd']

    def last(self, pick):
        found = [pick(e) for e in self.entries() if pick(e) is not None]
        return found[-1] if found else None

    def page(self):
        """The number of the scanner's last started page."""
        return self.last(lambda e: e.get('page') if e.get('event') == 'page_start' else None)

    def origin(self):
        """The device position of the last area the scanner accepted."""
        return self.last(lambda e: (e['params']['XPosition'], e['params']['YPosition'])
                         if e.get('name') == 'Set_Scanner_Parameter' and
                         e.get('result') == 'accepted' else None)

    def chart(self, chart, image, mode):
        """velmo-chart-page's bytes for the last page, unturned, of image's size."""
        x0, y0 = self.origin()
        width, height = image.size
        args = [chart, str(self.page()), str(x0), str(y0), str(width), str(height), mode, '0']
        return subprocess.run(args, stdout=subprocess.PIPE, check=True).stdout
