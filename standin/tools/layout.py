"""Reads standin/layout.txt: the one description of the game build's two executables."""
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LAYOUT = os.path.join(ROOT, "standin", "layout.txt")


def number(text):
    return int(text, 0)


class Layout:
    def __init__(self):
        self.table = {}
        self.records = []   # (client, server, length, moved)
        self.holes = []     # (client, length)
        self.funcs = []     # (name, client, server, length)
        self.data = []      # (name, client, server, bytes)
        self.areas = {}     # name -> (client_start, client_end, server_start)
        self.entries = []   # (name, group, area, {attrs})


def read_layout(path=LAYOUT):
    lay = Layout()
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            kind, rest = words[0], words[1:]
            try:
                if kind == "table":
                    lay.table = {k: number(v) for k, v in (w.split("=") for w in rest)}
                elif kind == "record":
                    lay.records.append((number(rest[0]), number(rest[1]), number(rest[2]),
                                        rest[3:] == ["moved"]))
                elif kind == "hole":
                    lay.holes.append((number(rest[0]), number(rest[1])))
                elif kind == "func":
                    lay.funcs.append((rest[0], number(rest[1]), number(rest[2]), number(rest[3])))
                elif kind == "data":
                    lay.data.append((rest[0], number(rest[1]), number(rest[2]),
                                     bytes(int(b, 16) for b in rest[3:])))
                elif kind == "area":
                    lay.areas[rest[0]] = (number(rest[1]), number(rest[2]), number(rest[3]))
                elif kind == "entry":
                    attrs = dict(w.split("=", 1) for w in rest[3:])
                    lay.entries.append((rest[0], int(rest[1]), rest[2], attrs))
                else:
                    raise ValueError("unknown line kind " + kind)
            except (ValueError, IndexError) as e:
                raise SystemExit(f"{path}:{lineno}: {e}")
    return lay
