"""The demo prints what the README shows: runs scripts/demo-run.sh on a built tree (the client, or
the dedicated server with --server) and compares its output with the README's block of the demo's
output, line by line. The clock in the log and in the report's lines, the time a build or a find took,
the number of profile summaries and of sampler periods in the report's sessions, the column of the notes, the "== " headings (which name the executable and the folders) and the run's
folder in the paths of the log (the README shows it as Z:\\...\\build\\demo) are not compared. The
client's run also
compares the settings.ini that the mod wrote from its template with the README's block of the
template.

Usage: check_readme.py BUILD_DIR [--server]
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMO_BLOCK = "== the stand-in client (build/bin/brinefold64.exe) runs demo/session.txt in build/demo"
TEMPLATE_BLOCK = "[workbench]"


def readme_block(first_line):
    """The README's indented block that starts with first_line, without its indent."""
    lines = open(os.path.join(ROOT, "README.md"), encoding="utf-8").read().split("\n")
    if "    " + first_line not in lines:
        raise SystemExit(f"README.md has no block that starts with: {first_line}")
    start = lines.index("    " + first_line)
    block = []
    for line in lines[start:]:
        if line and not line.startswith("    "):
            break
        block.append(line[4:])
    while block and not block[-1]:
        block.pop()
    return block


def comparable(lines, folder=None):
    masked = []
    # The run's folder as the Windows programs see it (Wine's drive Z: is the root).
    windows_folder = "Z:" + folder.replace("/", "\\") if folder else None
    for line in lines:
        if line.startswith("== "):
            continue
        if windows_folder:
            line = line.replace(windows_folder, "Z:\\...\\build\\demo")
        line = re.sub(r"\b\d\d:\d\d:\d\d\b", "hh:mm:ss", line)
        line = re.sub(r"finished in \d+ ms", "finished in T ms", line)
        line = re.sub(r": \d+(\.\d+)? ns per run", ": T ns per run", line)
        # The client's and the server's busy phases overlap, and a loaded machine moves where one
        # ends: how many summaries each session gets varies from run to run.
        line = re.sub(r"\d+ profile summar(y|ies)", "N profile summaries", line)
        # A session lasts longer on a loaded machine, and a sampler period is 5 s.
        line = re.sub(r"\d+ sampler periods?\b", "N sampler periods", line)
        # The note's column moves with the length of the result.
        line = re.sub(r"  +", "  ", line)
        masked.append(line.rstrip())
    return masked


def differences(expected, actual, what):
    problems = []
    for i in range(max(len(expected), len(actual))):
        want = expected[i] if i < len(expected) else "(nothing)"
        got = actual[i] if i < len(actual) else "(nothing)"
        if want != got:
            problems.append(f"{what}, line {i + 1}:\n  README: {want}\n  run:    {got}")
    return problems


def main():
    if len(sys.argv) not in (2, 3) or sys.argv[2:] not in ([], ["--server"]):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    build, options = os.path.abspath(sys.argv[1]), sys.argv[2:]
    with tempfile.TemporaryDirectory(prefix="demo-", dir=build) as folder:
        env = dict(os.environ, BUILD_DIR=build, DEMO_DIR=folder)
        run = subprocess.run(["bash", os.path.join(ROOT, "scripts", "demo-run.sh"), *options], env=env,
                             capture_output=True, text=True, timeout=300)
        if run.returncode != 0:
            print(f"demo-run.sh ended with {run.returncode}:\n{run.stdout}{run.stderr}")
            return 1
        problems = differences(comparable(readme_block(DEMO_BLOCK)), comparable(run.stdout.splitlines(), folder),
                               "the demo's output")
        if not options:
            path = os.path.join(folder, "localappdata", "Quillon", "mods", "longreach", "settings.ini")
            written = open(path, "rb").read().decode("ascii").split("\r\n")
            problems += differences(readme_block(TEMPLATE_BLOCK) + [""], written, "settings.ini")
    for problem in problems:
        print(problem)
    if not problems:
        print("the demo prints what the README shows")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
