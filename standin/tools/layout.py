"""Reads standin/layout.txt: the one description of the game build's two executables."""
import os
from dataclasses import dataclass
from typing import Mapping, Tuple

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LAYOUT = os.path.join(ROOT, "standin", "layout.txt")


class LayoutError(Exception):
    """What the layout or the generator cannot accept; the message says where and why."""


@dataclass(frozen=True)
class TableShape:
    records: int
    one_byte: int
    coverage: int
    seed: int


@dataclass(frozen=True)
class Record:
    client: int
    server: int
    length: int
    moved: bool


@dataclass(frozen=True)
class Hole:
    client: int
    length: int


@dataclass(frozen=True)
class GameFunc:
    name: str
    client: int
    server: int
    length: int


@dataclass(frozen=True)
class Data:
    name: str
    client: int
    server: int
    data: bytes


@dataclass(frozen=True)
class Area:
    client_start: int
    client_end: int
    server_start: int


@dataclass(frozen=True)
class EntryLine:
    name: str
    group: int
    area: str
    attrs: Mapping[str, str]


@dataclass(frozen=True)
class Layout:
    table: TableShape
    records: Tuple[Record, ...]
    holes: Tuple[Hole, ...]
    funcs: Tuple[GameFunc, ...]
    data: Tuple[Data, ...]
    areas: Mapping[str, Area]
    entries: Tuple[EntryLine, ...]


def number(text):
    return int(text, 0)


TABLE_KEYS = ("records", "one_byte", "coverage", "seed")


def read_layout(path=LAYOUT):
    table = None
    records, holes, funcs, data, entries = [], [], [], [], []
    areas = {}
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            kind, rest = words[0], words[1:]
            try:
                if kind == "table":
                    values = {k: number(v) for k, v in (w.split("=") for w in rest)}
                    if sorted(values) != sorted(TABLE_KEYS):
                        raise ValueError("a table line gives " + ", ".join(f"{k}=" for k in TABLE_KEYS))
                    table = TableShape(**values)
                elif kind == "record":
                    records.append(Record(number(rest[0]), number(rest[1]), number(rest[2]),
                                          rest[3:] == ["moved"]))
                elif kind == "hole":
                    holes.append(Hole(number(rest[0]), number(rest[1])))
                elif kind == "func":
                    funcs.append(GameFunc(rest[0], number(rest[1]), number(rest[2]), number(rest[3])))
                elif kind == "data":
                    data.append(Data(rest[0], number(rest[1]), number(rest[2]),
                                     bytes(int(b, 16) for b in rest[3:])))
                elif kind == "area":
                    areas[rest[0]] = Area(number(rest[1]), number(rest[2]), number(rest[3]))
                elif kind == "entry":
                    attrs = dict(w.split("=", 1) for w in rest[3:])
                    entries.append(EntryLine(rest[0], int(rest[1]), rest[2], attrs))
                else:
                    raise ValueError("unknown line kind " + kind)
            except (ValueError, IndexError) as e:
                raise LayoutError(f"{path}:{lineno}: {e}") from None
    if table is None:
        raise LayoutError(f"{path}: no table line")
    return Layout(table, tuple(records), tuple(holes), tuple(funcs), tuple(data), areas, tuple(entries))
