#!/usr/bin/env python3
"""Runs the web page's benchmark (bench.html) in a headless Chromium and prints
its synthesis and frame times, for one thread and for the thread pool.
    bench_page.py --site build-web/site [--frames 30] [--syntheses 3] [--width 640 --height 480]
A measurement, not a test: it fails only when the page cannot run."""
import argparse
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test  # noqa: E402
import cdp  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--site", required=True)
    parser.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    parser.add_argument("--frames", type=int, default=30)
    parser.add_argument("--syntheses", type=int, default=3)
    parser.add_argument("--width", type=int, default=640)
    parser.add_argument("--height", type=int, default=480)
    args = parser.parse_args()
    serve = [sys.executable, os.path.join(args.source, "tools", "serve_web.py"), os.path.abspath(args.site), "--port", "0"]
    with tempfile.TemporaryDirectory(prefix="quarlen-bench-") as work, \
            browser_test.started(serve, r"(http://127\.0\.0\.1:\d+/)", "the page's server") as (_, served), \
            browser_test.open_page(args.chromium, "about:blank", os.path.join(work, "profile")) as (_, devtools):
        page = cdp.Page(browser_test.page_target(devtools.group(1)))
        for threads in ("", "&threads=1"):
            query = (f"?run&width={args.width}&height={args.height}&synthesisRuns={args.syntheses}"
                     f"&frameRuns={args.frames}{threads}")
            page.send("Page.navigate", url=served.group(1) + "bench.html" + query)
            results = json.loads(page.wait_for("document.body && document.body.dataset.results", 1800,
                                               "the benchmark's results"))
            for what in ("synthesis", "frames"):
                s = results[what]
                print(f"{what:9} {args.width}x{args.height} {results['threads']} thread(s): median {s['median']:.2f} ms, "
                      f"best {s['best']:.2f} ms, mean {s['mean']:.2f} ms over {s['runs']} runs", flush=True)
        page.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
