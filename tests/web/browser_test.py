#!/usr/bin/env python3
"""The web page in a real headless Chromium, driven over its DevTools protocol.

Serves the built page (with and without the cross-origin isolation headers),
lets it run the main scene, then
  - presses the flight, turn and pitch keys and F1 as real key events, and
    holds the left button above the centre of the canvas, each of which must
    change what the next frame is drawn from (or show the help);
  - reads the canvas's pixels together with the statements that draw the same
    frame, and has the native quarlen RENDER that frame after the same scene:
    every byte must be the same;
  - types a statement with a mistake in the statement field and checks the
    located error shown under it, then that the page still draws frames;
  - asks RENDER for a PNG file, which the web build refuses with its reason;
  - drops (as real drag-and-drop input) a 16-bit height PNG and a colour PNG
    written by the native quarlen from another world: the next frame must
    equal quarlen's RENDER after LOADHEIGHTMAP and LOADGROUNDCOLORS of the
    same files; a damaged PNG dropped after them is refused with its reason.
Exits 0 when all hold; otherwise names the first failure and exits 1.
    browser_test.py --site build-web/site --quarlen build/batch/quarlen --source .
"""
import argparse
import base64
import contextlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

SCENE_TIMEOUT = 600   # seconds for the main scene: synthesis and three pictures in WebAssembly on a loaded machine
STEP_TIMEOUT = 60


@contextlib.contextmanager
def started(command, pattern, what, timeout=60, stream="stdout"):
    """Starts a program, waits for a line of it matching pattern; yields (process, match)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE if stream == "stdout" else subprocess.DEVNULL,
                               stderr=subprocess.PIPE if stream == "stderr" else subprocess.DEVNULL, text=True)
    try:
        pipe = process.stdout if stream == "stdout" else process.stderr
        end = time.monotonic() + timeout
        match = None
        lines = []
        while match is None:
            line = pipe.readline()
            if not line:
                raise AssertionError(f"{what} ended before it was ready:\n" + "".join(lines[-20:]))
            lines.append(line)
            match = re.search(pattern, line)
            if time.monotonic() > end:
                raise AssertionError(f"{what} was not ready after {timeout} s")
        yield process, match
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def open_page(chromium, url, profile):
    command = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--disable-renderer-backgrounding", "--disable-background-timer-throttling",
               "--window-size=1000,900", f"--user-data-dir={profile}", "--remote-debugging-port=0",
               "about:blank"]
    return started(command, r"DevTools listening on (ws://[^\s]+)", "chromium", stream="stderr")


def page_target(devtools_ws):
    port = re.match(r"ws://[^:]+:(\d+)/", devtools_ws).group(1)
    end = time.monotonic() + 30
    while time.monotonic() < end:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list") as response:
            targets = json.load(response)
        pages = [t for t in targets if t.get("type") == "page"]
        if pages:
            return pages[0]["webSocketDebuggerUrl"]
        time.sleep(0.2)
    raise AssertionError("chromium shows no page target")


def key(page, name, text=None):
    """A real key press through the browser's input pipeline: down (with its text), then up."""
    codes = {"ArrowUp": ("ArrowUp", 38), "ArrowLeft": ("ArrowLeft", 37), "F1": ("F1", 112), "Enter": ("Enter", 13)}
    if name in codes:
        code, vk = codes[name]
    else:
        # Letters and digits have their own virtual key codes; punctuation goes by its text alone
        # (its character codes would be other keys' virtual codes: 39 is Right, 46 Delete).
        if name.isalpha():
            code, vk = "Key" + name.upper(), ord(name.upper())
        elif name.isdigit():
            code, vk = "Digit" + name, ord(name)
        else:
            code, vk = "", 0
    down = {"type": "keyDown" if text else "rawKeyDown", "key": name, "code": code,
            "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk}
    if text:
        down["text"] = text
        down["unmodifiedText"] = text
    page.send("Input.dispatchKeyEvent", **down)
    page.send("Input.dispatchKeyEvent", type="keyUp", key=name, code=code, windowsVirtualKeyCode=vk,
              nativeVirtualKeyCode=vk)


def type_text(page, text):
    for ch in text:
        key(page, ch, text=ch)


def frame_state(page):
    """The canvas's frame number and the statements it was drawn from, read together."""
    return page.evaluate("({frame: Number(canvas.dataset.frame || 0), reproducer: canvas.dataset.reproducer || ''})")


def wait_for_new_frame(page, after, what):
    return page.wait_for(f"Number(canvas.dataset.frame || 0) > {after} && canvas.dataset.reproducer",
                         STEP_TIMEOUT, what)


def camera(reproducer):
    values = dict(re.findall(r"^(\w+) ([^;]*);", reproducer, re.M))
    return {k: [float(x) for x in v.split(",")] for k, v in values.items()}


def expect_change(page, action, what, field):
    """Does action, then waits for a frame whose `field` (CAMERA, HORIZON...) differs; fails if none comes."""
    before = frame_state(page)
    action()
    end = time.monotonic() + STEP_TIMEOUT
    while time.monotonic() < end:
        now = frame_state(page)
        if now["frame"] > before["frame"] and camera(now["reproducer"])[field] != camera(before["reproducer"])[field]:
            return now
        time.sleep(0.05)
    raise AssertionError(f"{what} did nothing: no frame within {STEP_TIMEOUT} s changed {field} "
                         f"from {camera(before['reproducer'])[field]}")


def snapshot(page):
    """The canvas's RGB bytes, rows from the top, with the statements of its frame (one evaluation: never torn)."""
    value = page.evaluate("""(() => {
        const c = canvas, d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const rgb = new Uint8Array(c.width * c.height * 3);
        for (let i = 0, j = 0; i < d.length; i += 4, j += 3) { rgb[j] = d[i]; rgb[j + 1] = d[i + 1]; rgb[j + 2] = d[i + 2]; }
        let s = ''; for (let i = 0; i < rgb.length; i += 0x8000) s += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
        return {width: c.width, height: c.height, reproducer: c.dataset.reproducer, frame: Number(c.dataset.frame), rgb: btoa(s)};
    })()""")
    value["rgb"] = base64.b64decode(value["rgb"])
    return value


def native_frame(quarlen, source, reproducer, work, before=""):
    """quarlen's RENDER of the main scene followed by `before` and the frame's statements: (width, height, RGB bytes)."""
    for name in ("maps",):
        link = os.path.join(work, name)
        if not os.path.exists(link):
            os.symlink(os.path.join(source, name), link)
    os.makedirs(os.path.join(work, "out"), exist_ok=True)
    with open(os.path.join(source, "default.qns")) as f:
        scene = f.read()
    script = os.path.join(work, "compare.qns")
    with open(script, "w") as f:
        f.write(scene + "\n" + before + reproducer + "OUT AT 'out/%.ppm'; RENDER 'web_compare';\n")
    run = subprocess.run([quarlen, "--quiet", "compare.qns"], cwd=work, capture_output=True, text=True, timeout=600)
    if run.returncode != 0:
        raise AssertionError(f"quarlen ended with {run.returncode}: {run.stdout}{run.stderr}")
    with open(os.path.join(work, "out", "web_compare.ppm"), "rb") as f:
        data = f.read()
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    return int(header.group(1)), int(header.group(2)), data[header.end():]


def expect_same_picture(web, native, what):
    width, height, rgb = native
    if (web["width"], web["height"]) != (width, height):
        raise AssertionError(f"{what}: the page shows {web['width']}x{web['height']}, quarlen drew {width}x{height}")
    if web["rgb"] != rgb:
        differing = sum(1 for i in range(0, len(rgb), 3) if web["rgb"][i:i + 3] != rgb[i:i + 3])
        first = next(i for i in range(len(rgb)) if web["rgb"][i] != rgb[i])
        pixel = first // 3
        raise AssertionError(f"{what}: {differing} pixels differ from quarlen's RENDER, the first at "
                             f"x {pixel % width}, y {pixel // width} (page {web['rgb'][first]}, quarlen {rgb[first]})"
                             f"; frame drawn from:\n{web['reproducer']}")


def dropped_maps(quarlen, source, work):
    """A height PNG and a colour PNG of another world than the main scene's, written by quarlen: their paths."""
    for name in ("maps",):
        link = os.path.join(work, name)
        if not os.path.exists(link):
            os.symlink(os.path.join(source, name), link)
    os.makedirs(os.path.join(work, "drops"), exist_ok=True)
    with open(os.path.join(work, "drops.qns"), "w") as f:
        f.write("IN AT 'maps/'; LOADCOLORMAP 'natural.ppm'; SETSEED 11; OUT AT 'drops/';\n"
                "WRITEHEIGHTMAP 'heights.png'; WRITEGROUNDCOLORS 'colours.png';\n")
    run = subprocess.run([quarlen, "--quiet", "drops.qns"], cwd=work, capture_output=True, text=True, timeout=600)
    if run.returncode != 0:
        raise AssertionError(f"quarlen ended with {run.returncode} writing the maps to drop: {run.stdout}{run.stderr}")
    heights, colours = (os.path.join(work, "drops", n) for n in ("heights.png", "colours.png"))
    damaged = os.path.join(work, "drops", "damaged.png")
    with open(colours, "rb") as f, open(damaged, "wb") as g:
        g.write(f.read()[:5000])
    return heights, colours, damaged


def drop_file(page, path, box):
    """Drags a file over the canvas and drops it, through the browser's own drag-and-drop input."""
    data = {"items": [], "files": [path], "dragOperationsMask": 1}
    for kind in ("dragEnter", "dragOver", "drop"):
        page.send("Input.dispatchDragEvent", type=kind, x=box["x"], y=box["y"], data=data)


def check_drops(page, args, work, mode, box):
    heights, colours, damaged = dropped_maps(args.quarlen, args.source, work)
    for path in (heights, colours):
        runs = int(page.evaluate("Number(document.body.dataset.runs || 0)"))
        drop_file(page, path, box)
        page.wait_for(f"Number(document.body.dataset.runs || 0) > {runs}", STEP_TIMEOUT, f"the drop of {path}")
        errors = page.evaluate("document.getElementById('errors').textContent")
        if "error" in errors or "note: height map" not in errors and path == heights:
            raise AssertionError(f"{mode}: dropping {os.path.basename(path)} gave {errors!r}")
    wait_for_new_frame(page, frame_state(page)["frame"] + 2, "frames after the drops")
    dropped = snapshot(page)
    expect_same_picture(dropped, native_frame(args.quarlen, args.source, dropped["reproducer"], work,
                                              "IN AT 'drops/'; LOADHEIGHTMAP 'heights.png'; "
                                              "LOADGROUNDCOLORS 'colours.png';\n"),
                        f"{mode}, a frame after dropping a height map and a colour picture")
    drop_file(page, damaged, box)
    refused = page.wait_for("document.getElementById('errors').textContent.includes('damaged.png') && "
                            "document.getElementById('errors').textContent", STEP_TIMEOUT, "the damaged PNG's refusal")
    if not refused.startswith("damaged.png: damaged PNG"):
        raise AssertionError(f"{mode}: a damaged PNG dropped gave {refused!r}")
    wait_for_new_frame(page, frame_state(page)["frame"] + 2, "frames after the refused drop")
    print(f"{mode}: dropped maps loaded, frame {dropped['frame']} matches quarlen byte for byte; "
          f"a damaged one refused", flush=True)


def check_page(args, isolation, work):
    mode = "with isolation headers" if isolation else "without isolation headers"
    serve = [sys.executable, os.path.join(args.source, "tools", "serve_web.py"), args.site, "--port", "0"]
    if not isolation:
        serve.append("--no-isolation")
    with started(serve, r"(http://127\.0\.0\.1:\d+/)", "the page's server") as (_, served), \
            open_page(args.chromium, served.group(1), os.path.join(work, "profile-" + str(isolation))) as (_, devtools):
        page = cdp.Page(page_target(devtools.group(1)))
        try:
            page.send("Page.navigate", url=served.group(1))
            page.wait_for("document.body && document.body.dataset.ready === '1'", STEP_TIMEOUT * 2, "the engine to start")
            threads = int(page.evaluate("document.body.dataset.threads"))
            notice = page.evaluate("document.getElementById('notice').hidden ? '' : document.getElementById('notice').textContent")
            if isolation and threads < 2 and os.cpu_count() > 1:
                raise AssertionError(f"{mode}: the page runs on {threads} thread(s), not the pool")
            if not isolation and (threads != 1 or "One thread" not in notice):
                raise AssertionError(f"{mode}: expected one thread and a notice saying so, got {threads} and {notice!r}")
            page.wait_for("document.body.dataset.scene === '/default.qns' && Number(canvas.dataset.frame || 0) > 0",
                          SCENE_TIMEOUT, "the main scene and its first frame")
            errors = page.evaluate("document.getElementById('errors').textContent")
            if errors:
                raise AssertionError(f"{mode}: the main scene reported errors: {errors}")
            print(f"{mode}: scene ran, {threads} thread(s)", flush=True)

            first = snapshot(page)
            expect_same_picture(first, native_frame(args.quarlen, args.source, first["reproducer"], work),
                                f"{mode}, the scene's first frames")

            page.evaluate("canvas.focus()")
            expect_change(page, lambda: [key(page, "ArrowUp") for _ in range(3)], "Up", "CAMERA")
            expect_change(page, lambda: key(page, "d", text="d"), "d (turn right)", "CAMERA")
            expect_change(page, lambda: key(page, "i", text="i"), "i (look up)", "HORIZON")
            key(page, "F1")
            page.wait_for("!document.getElementById('help').hidden && "
                          "document.getElementById('help').textContent.includes('forward / back')",
                          STEP_TIMEOUT, "F1 to show the help")
            box = page.evaluate("(() => { const b = canvas.getBoundingClientRect(); "
                                "return {x: b.left + b.width / 2, y: b.top + b.height / 4}; })()")

            def hold_left_button():
                page.send("Input.dispatchMouseEvent", type="mouseMoved", x=box["x"], y=box["y"])
                page.send("Input.dispatchMouseEvent", type="mousePressed", x=box["x"], y=box["y"], button="left",
                          buttons=1, clickCount=1)
                time.sleep(0.3)
                page.send("Input.dispatchMouseEvent", type="mouseReleased", x=box["x"], y=box["y"], button="left",
                          buttons=0, clickCount=1)
            expect_change(page, hold_left_button, "holding the left button above the centre", "CAMERA")

            moved = snapshot(page)
            expect_same_picture(moved, native_frame(args.quarlen, args.source, moved["reproducer"], work),
                                f"{mode}, a frame after the keys and the pointer")
            print(f"{mode}: keys and pointer moved the camera; frame {moved['frame']} matches quarlen byte for byte",
                  flush=True)
            if isolation:   # the worker's drop path is the same in both modes
                check_drops(page, args, work, mode, box)

            # A statement with a mistake: a double quote where a number belongs, at column 18.
            statement = 'FOGCOLOR 1, 0.5, "0;'
            page.evaluate("document.getElementById('statement').focus()")
            type_text(page, statement)
            key(page, "Enter", text="\r")
            located = page.wait_for("document.getElementById('errors').textContent", STEP_TIMEOUT,
                                    "the statement's error under the field")
            expected = "statement:1:18: error: illegal char '\"'"
            if expected not in located:
                raise AssertionError(f"{mode}: the error under the statement field is {located!r}, "
                                     f"without {expected!r}")
            after = frame_state(page)["frame"]
            wait_for_new_frame(page, after + 2, "frames after the mistaken statement")

            page.evaluate("document.getElementById('statement').value = ''")
            type_text(page, "OUT AT 'out/%.png'; RENDER 'frame';")
            key(page, "Enter", text="\r")
            refused = page.wait_for("document.getElementById('output').textContent.includes('P6 pictures only') && "
                                    "document.getElementById('output').textContent", STEP_TIMEOUT,
                                    "RENDER of a .png file to be refused")
            line = next(l for l in refused.splitlines() if "P6 pictures only" in l)
            if 'Run-time I/O error: cannot write "out/frame.png"' not in line:
                raise AssertionError(f"{mode}: RENDER of out/frame.png gave {line!r}")
            wait_for_new_frame(page, frame_state(page)["frame"] + 2, "frames after the refused RENDER")
            print(f"{mode}: located error shown, PNG refused, the page goes on", flush=True)
        finally:
            page.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--site", required=True, help="the built page (build-web/site)")
    parser.add_argument("--quarlen", required=True, help="the native quarlen")
    parser.add_argument("--source", required=True, help="the project folder (default.qns, maps/, tools/)")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    parser.add_argument("--only", choices=["isolated", "plain"], help="one of the two serving modes")
    args = parser.parse_args()
    args.site, args.quarlen, args.source = map(os.path.abspath, (args.site, args.quarlen, args.source))
    modes = {"isolated": [True], "plain": [False]}.get(args.only, [True, False])
    with tempfile.TemporaryDirectory(prefix="quarlen-web-") as work:
        try:
            for isolation in modes:
                check_page(args, isolation, work)
        except (AssertionError, cdp.ProtocolError) as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            return 1
    print("browser test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
