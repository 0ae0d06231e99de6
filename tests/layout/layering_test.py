#!/usr/bin/env python3
"""Fails when an include runs against the layering of the source folders.

Each folder may include its own headers and those of the folders below it:

    base      the stop function, trace sink, message stream, I/O error line, byte sink
    script    tokenizer and diagnostics            (base)
    engine    world, synthesis, renderer, motion   (base)
    interp    the interpreter and its files        (script, engine, base)
    shell     the programs' shared shell           (interp and everything below)
    programs  batch, glviewer, ddviewer, tools,    (shell and everything below;
              web (the page's engine driver)        never one another)

Only ddviewer's SDL layer (ddviewer/platform_sdl.cpp) includes SDL, only
glviewer's GLUT layer (glviewer/platform_glut.cpp) includes GLUT or OpenGL,
and only those two and the viewers' shared handling of Xlib's errors
(shell/display_errors.cpp) include Xlib. The reference renderer (engine/reference.cpp)
reads, through everything it includes, only the frame's context, the exact
arithmetic helpers and the trace sink its guards write to, and no intrinsics:
a fault in the fast forms' code cannot
reach it. Tests, benchmarks and fuzz targets may
include anything. Usage: layering_test.py [project root]
"""
import pathlib
import re
import sys

BELOW = {
    "base": set(),
    "script": {"base"},
    "engine": {"base"},
    "interp": {"script", "engine", "base"},
    "shell": {"interp", "script", "engine", "base"},
}
PROGRAM_USES = {"shell", "interp", "script", "engine", "base"}
PROGRAMS = ("batch", "glviewer", "ddviewer", "tools", "web")
SDL_LAYER = {"ddviewer/platform_sdl.cpp"}
GL_LAYER = {"glviewer/platform_glut.cpp"}
X_LAYERS = {"shell/display_errors.cpp"} | GL_LAYER
UNCHECKED = ("tests", "bench", "fuzz")
REFERENCE = "engine/reference.cpp"
REFERENCE_READS = {"engine/reference.h", "engine/frame.h", "engine/fixed.h", "engine/engine.h",
                   "engine/world.h", "base/saturate.h", "base/trace.h"}
INTRINSICS = re.compile(r"(^|/)\w*intrin\.h$")

LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)


def allowed_folders(folder):
    if folder in BELOW:
        return BELOW[folder] | {folder}
    if folder in PROGRAMS:
        return PROGRAM_USES | {folder}
    return None  # tests, bench, fuzz: anything


def faults(root):
    found = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".inc") or not path.is_file():
            continue
        relative = path.relative_to(root)
        folder = relative.parts[0]
        if folder.startswith("build") or len(relative.parts) < 2:
            continue
        allowed = allowed_folders(folder)
        text = path.read_text(errors="replace")
        name = relative.as_posix()
        if allowed is not None:
            for target in LOCAL_INCLUDE.findall(text):
                parts = target.split("/")
                if len(parts) > 1 and parts[0] not in allowed:
                    found.append(f"{name}: includes \"{target}\", but {folder} may use only "
                                 f"{', '.join(sorted(allowed))}")
        for target in SYSTEM_INCLUDE.findall(text):
            if folder in UNCHECKED:
                continue
            if target.startswith("SDL") and name not in SDL_LAYER:
                found.append(f"{name}: includes <{target}>, but only the SDL layer "
                             f"({', '.join(sorted(SDL_LAYER))}) may")
            if re.match(r"(GL|GLUT)/", target) and name not in GL_LAYER:
                found.append(f"{name}: includes <{target}>, but only the GLUT layer "
                             f"({', '.join(sorted(GL_LAYER))}) may")
            if target.startswith("X11/") and name not in X_LAYERS:
                found.append(f"{name}: includes <{target}>, but only "
                             f"{', '.join(sorted(X_LAYERS))} may")
    return found + reference_faults(root)


def reference_faults(root):
    """What the reference renderer reaches beyond REFERENCE_READS, or intrinsics it includes."""
    found = []
    seen, pending = set(), [REFERENCE]
    while pending:
        name = pending.pop()
        if name in seen or not (root / name).is_file():
            continue
        seen.add(name)
        text = (root / name).read_text(errors="replace")
        for target in SYSTEM_INCLUDE.findall(text):
            if INTRINSICS.search(target):
                found.append(f"{name}: includes <{target}>, which the reference renderer must not reach")
        for target in LOCAL_INCLUDE.findall(text):
            if target not in REFERENCE_READS:
                found.append(f"{name}: includes \"{target}\", which the reference renderer must not reach")
            else:
                pending.append(target)
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2]).resolve()
    found = faults(root)
    for line in found:
        print(line)
    if not found:
        print("layering: every include follows the folders' order")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
