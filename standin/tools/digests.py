#!/usr/bin/env python3
"""Compares the SHA-256 of the built stand-in executables with standin/digests.txt.

The link is deterministic (no time stamp, no build path), so the digests change only when the
driver, the game image or the toolchain changes the bytes.
"""
import argparse
import hashlib
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DIGESTS = os.path.join(ROOT, "standin", "digests.txt")
EXECUTABLES = ("brinefold64.exe", "server64.exe")


def built(build_dir):
    out = {}
    for name in EXECUTABLES:
        with open(os.path.join(build_dir, "bin", name), "rb") as f:
            out[name] = hashlib.sha256(f.read()).hexdigest()
    return out


def committed():
    out = {}
    if os.path.exists(DIGESTS):
        with open(DIGESTS, encoding="utf-8") as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    digest, name = line.split()
                    out[name] = digest
    return out


def text_of(digests):
    lines = ["# SHA-256 of the stand-in executables; update with standin/tools/digests.py BUILD_DIR --update"]
    lines += [f"{digests[n]}  {n}" for n in EXECUTABLES]
    return "\n".join(lines) + "\n"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", help="the build tree (its bin/ holds the executables)")
    parser.add_argument("--update", action="store_true",
                        help="write the built executables' digests into standin/digests.txt")
    args = parser.parse_args(argv)
    now = built(args.build_dir)
    if args.update:
        with open(DIGESTS, "w", encoding="utf-8", newline="\n") as f:
            f.write(text_of(now))
        print("wrote standin/digests.txt")
        return 0
    was = committed()
    if was == now:
        print("the stand-in executables match standin/digests.txt")
        return 0
    print("the stand-in executables differ from standin/digests.txt; the built ones are:")
    print(text_of(now), end="")
    print(f"(if the change is meant: python3 standin/tools/digests.py {args.build_dir} --update)")
    return 1


if __name__ == "__main__":
    sys.exit(main())
