"""The demo's report page in a real browser: runs the demo on a built tree (its diagnosis part is a
stand-in client and a local dedicated server with sampler = 1 and profile = 1, sharing one log),
opens the page that longreach-report wrote in headless Chromium, and checks the page's DOM after the
browser built it against the two logs: a section for each process, a bar for each of the sampler's
periods, a row for each place the sampler listed, the octree's charts and the session's marks. A
screenshot of the page is kept in the build tree (test-artefacts/report_page.png).

Exits 77 (a CTest skip) when no Chromium is installed: scripts/setup.sh installs Debian's.

Usage: page_in_browser.py BUILD_DIR
"""
import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SKIPPED = 77
# The stand-in's busy work, where the sampler sees the game's threads: client and server RVAs.
BUSY = {"client": {"a40000", "a40100"}, "server": {"838000", "838100"}}


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def chromium_command(chromium, profile):
    command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--hide-scrollbars", f"--user-data-dir={profile}"]
    # Chromium refuses to start as root with its sandbox.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.append("--no-sandbox")
    return command


class Page(html.parser.HTMLParser):
    """The elements of the page that the checks look at, by session."""

    def __init__(self):
        super().__init__()
        self.sessions = []  # dicts, in page order
        self.stack = []
        self.text_of = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        self.stack.append((tag, classes))
        if tag == "section" and "session" in classes:
            self.sessions.append({"build": a.get("data-build"), "periods": 0, "rows": set(), "operations": set(),
                                  "bars": {"large": 0, "game": 0}, "marks": [], "timeline": False,
                                  "octree": False, "title": ""})
            return
        if not self.sessions:
            return
        s = self.sessions[-1]
        inside = [c for _, cs in self.stack for c in cs]
        if tag == "svg" and "timeline" in classes:
            s["timeline"] = True
        elif tag == "svg" and "octree-costs" in classes:
            s["octree"] = True
        elif tag == "g" and "period" in classes and "sampler-periods" in inside:
            s["periods"] += 1
        elif tag == "tr" and "places" in inside and a.get("data-rva"):
            s["rows"].add(a["data-rva"])
        elif tag == "g" and "operation" in classes:
            s["operations"].add(a.get("data-operation"))
        elif tag == "rect" and "bar" in classes:
            for kind in ("large", "game"):
                if kind in classes:
                    s["bars"][kind] += 1
        elif tag == "g" and "mark" in classes:
            s["marks"].extend(c[len("mark-"):] for c in classes if c.startswith("mark-"))
        elif tag == "h2":
            self.text_of = "title"

    def handle_endtag(self, tag):
        while self.stack:
            open_tag, _ = self.stack.pop()
            if open_tag == tag:
                break
        if tag == "h2":
            self.text_of = None

    def handle_data(self, data):
        if self.text_of and self.sessions:
            self.sessions[-1][self.text_of] += data


def logged(log_text):
    """The sampler's periods and places in the logs, each place with the build whose busy work it is."""
    periods, places = 0, set()
    for line in log_text.splitlines():
        if re.match(r"\d\d:\d\d:\d\d \[longreach\] sampler: [0-9]+ s, ", line):
            periods += 1
        m = re.match(r"\d\d:\d\d:\d\d \[longreach\] sampler:   ([0-9a-f]+)  [0-9]+  \(", line)
        if m:
            places.add(m.group(1))
    return periods, places


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    chromium = find_chromium()
    if chromium is None:
        print("skipped: no chromium on the PATH (scripts/setup.sh installs Debian's package chromium)")
        return SKIPPED
    artefacts = os.path.join(build, "test-artefacts")
    os.makedirs(artefacts, exist_ok=True)
    demo = os.path.join(artefacts, "report-demo")
    env = dict(os.environ, BUILD_DIR=build, DEMO_DIR=demo)
    run = subprocess.run(["bash", os.path.join(ROOT, "scripts", "demo-run.sh")], env=env, capture_output=True,
                         text=True, timeout=300)
    if run.returncode != 0:
        print(f"demo-run.sh ended with {run.returncode}:\n{run.stdout}{run.stderr}")
        return 1
    diagnosis = os.path.join(demo, "diagnosis")
    page_path = os.path.join(diagnosis, "report.html")
    logs = ""
    for name in ("brinefold_mods.old.log", "brinefold_mods.log"):
        with open(os.path.join(diagnosis, "tmp", name), encoding="utf-8") as f:
            logs += f.read()
    periods, places = logged(logs)

    with tempfile.TemporaryDirectory(prefix="chromium-", dir=artefacts) as profile:
        url = "file://" + page_path
        dom = subprocess.run(chromium_command(chromium, profile) + ["--dump-dom", url], capture_output=True,
                             text=True, timeout=120)
        shot_path = os.path.join(artefacts, "report_page.png")
        if os.path.exists(shot_path):
            os.remove(shot_path)
        shot = subprocess.run(chromium_command(chromium, profile) + ["--window-size=1100,3900",
                                                                      f"--screenshot={shot_path}", url],
                              capture_output=True, text=True, timeout=120)
    problems = []
    if dom.returncode != 0 or "<html" not in dom.stdout:
        problems.append(f"chromium --dump-dom ended with {dom.returncode}: {dom.stderr[-2000:]}")
    if shot.returncode != 0 or not os.path.exists(shot_path) or os.path.getsize(shot_path) < 20000:
        problems.append(f"no screenshot from chromium ({shot.returncode}): {shot.stderr[-2000:]}")

    page = Page()
    page.feed(dom.stdout)
    builds = sorted(s["build"] for s in page.sessions)
    if builds != ["client", "server"]:
        problems.append(f"the page's sessions are of {builds}, not a client and a server")
    if sum(s["periods"] for s in page.sessions) != periods:
        problems.append(f"{sum(s['periods'] for s in page.sessions)} bars of periods on the page, {periods} in the logs")
    rows = set().union(*(s["rows"] for s in page.sessions)) if page.sessions else set()
    if rows != places:
        problems.append(f"the places' tables have rows {sorted(rows)}, the logs list {sorted(places)}")
    for s in page.sessions:
        what = f"session {s['title'].strip()}"
        build = s["build"]
        other = "server" if build == "client" else "client"
        if not s["timeline"] or not s["octree"]:
            problems.append(f"{what}: a chart is missing (time line {s['timeline']}, octree {s['octree']})")
        if s["periods"] < 1 or not BUSY.get(build, set()) <= s["rows"]:
            problems.append(f"{what}: {s['periods']} periods, rows {sorted(s['rows'])} lack its busy work")
        if s["rows"] & BUSY.get(other, set()):
            problems.append(f"{what}: rows {sorted(s['rows'])} hold the other process's busy work")
        if not {"find", "insert"} <= s["operations"] or s["bars"]["large"] == 0 or s["bars"]["game"] == 0:
            problems.append(f"{what}: octree charts {sorted(s['operations'])}, bars {s['bars']}")
        if "start" not in s["marks"] or "shutdown" not in s["marks"]:
            problems.append(f"{what}: marks {s['marks']}")
        if build == "client" and not {"refusal", "face-watch"} <= set(s["marks"]):
            problems.append(f"{what}: the refused part and the face left out are not marked: {s['marks']}")
    for problem in problems:
        print(problem)
    if not problems:
        print(f"the page in {os.path.basename(chromium)} shows {len(page.sessions)} sessions, {periods} periods and "
              f"{len(places)} places; screenshot: {shot_path}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
