#!/usr/bin/env python3
"""Writes the manual pages from the texts they document, so that they cannot drift:

  manpages.py program NAME VERSION PROGRAM OUT   a program's page (section 1) from
                                                 the program's own --help output
  manpages.py guide VERSION GUIDE.md OUT         the script language's page (section 5)
                                                 from the user guide

A program's page is NAME (from the usage's description line), SYNOPSIS (the
usage lines) and DESCRIPTION (the whole --help text, as the program prints it).
The guide's page is the guide converted: headings, paragraphs, lists, tables
and code blocks. The build runs this after building the programs; nothing in a
page is written by hand.
"""

import re
import subprocess
import sys

DATE = "2026"


def escape(text):
    """roff text: backslashes doubled, a leading dot or quote kept from being a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    text = "".join(c if ord(c) < 128 else "\\[u%04X]" % ord(c) for c in text)  # roff input is ASCII
    if text.startswith(".") or text.startswith("'"):
        text = "\\&" + text
    return text


def header(name, section, version, title):
    return '.TH "%s" "%s" "%s" "quarlen %s" "%s"\n' % (name.upper(), section, DATE, version, title)


def program_page(name, version, program):
    help_text = subprocess.run([program, "--help"], check=True, stdout=subprocess.PIPE,
                               stdin=subprocess.DEVNULL).stdout.decode("utf-8")
    lines = help_text.rstrip("\n").split("\n")
    usage = [line for line in lines if line.startswith("usage: ") or line.startswith("       " + name)]
    rest = lines[len(usage):]
    while rest and not rest[0].strip():
        rest.pop(0)
    summary = rest[0].rstrip(".") if rest else name
    out = [header(name, "1", version, "Quarlen manual")]
    out.append(".SH NAME\n%s \\- %s\n" % (name, escape(summary[0].lower() + summary[1:])))
    out.append(".SH SYNOPSIS\n.nf\n")
    for line in usage:
        out.append(escape(line.replace("usage: ", "", 1).strip()) + "\n")
    out.append(".fi\n.SH DESCRIPTION\n.nf\n")
    for line in rest:
        out.append(escape(line) + "\n" if line.strip() else ".sp\n")
    out.append(".fi\n.SH SEE ALSO\n")
    others = [p for p in ("quarlen", "glviewer", "ddviewer") if p != name]
    out.append(",\n".join(".BR %s (1)" % p for p in others) + ",\n.BR quarlen\\-script (5)\n")
    out.append(".PP\nThe user guide: /usr/share/doc/quarlen/scripting.md (or the install prefix's share/doc/quarlen).\n")
    return "".join(out)


INLINE_CODE = re.compile(r"`([^`]*)`")
STRONG = re.compile(r"\*\*([^*]+)\*\*")
LINK = re.compile(r"\[([^\]]+)\]\([^)]*\)")


def inline(text):
    """Markdown spans as roff: code in bold, strong in bold, links as their text."""
    text = LINK.sub(r"\1", text)
    parts = []
    for i, piece in enumerate(INLINE_CODE.split(text)):
        if i % 2:
            parts.append("\\fB" + escape(piece) + "\\fR")
        else:
            piece = escape(piece)
            piece = STRONG.sub(lambda m: "\\fB" + m.group(1) + "\\fR", piece)
            parts.append(piece)
    line = "".join(parts)
    line = line.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")
    if line.startswith(".") or line.startswith("'"):
        line = "\\&" + line
    return line


def table_rows(block):
    rows = []
    for line in block:
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if all(re.fullmatch(r":?-+:?", c) for c in cells if c):
            continue
        rows.append(cells)
    return rows


def guide_page(version, guide):
    with open(guide, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out = [header("quarlen-script", "5", version, "Quarlen manual")]
    out.append(".SH NAME\nquarlen\\-script \\- the Quarlen scene script language and its programs\n")
    out.append(".SH DESCRIPTION\nThis page is the Quarlen user guide (scripting.md), converted.\n")
    i = 0
    paragraph = []

    def flush():
        if paragraph:
            out.append(".PP\n" + inline(" ".join(paragraph)) + "\n")
            paragraph.clear()

    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if stripped.startswith("<a id=") or stripped.startswith("!["):
            i += 1
            continue
        if stripped.startswith("```"):
            flush()
            i += 1
            out.append(".PP\n.RS 4\n.nf\n")
            while i < len(lines) and not lines[i].strip().startswith("```"):
                out.append(escape(lines[i]) + "\n" if lines[i] else ".sp\n")
                i += 1
            out.append(".fi\n.RE\n")
            i += 1
            continue
        heading = re.match(r"^(#{1,4}) (.*)$", line)
        if heading:
            flush()
            level, title = len(heading.group(1)), heading.group(2)
            if level == 1:
                pass  # the page's own title
            elif level == 2:
                out.append(".SH " + inline(title.upper()) + "\n")
            else:
                out.append(".SS " + inline(title) + "\n")
            i += 1
            continue
        if stripped.startswith("|"):
            flush()
            block = []
            while i < len(lines) and lines[i].strip().startswith("|"):
                block.append(lines[i])
                i += 1
            rows = table_rows(block)
            if rows:
                head, body = rows[0], rows[1:]
                out.append(".PP\n")
                for row in body:
                    # Each row as a small list: its first cell tagged, the others with their column's name.
                    out.append(".TP 4\n" + inline(row[0]) + "\n")
                    if len(head) == 2:
                        rest = row[1:]  # a two-column table needs no column names
                    else:
                        rest = ["%s: %s" % (h, c) if h else c for h, c in zip(head[1:], row[1:])]
                    out.append(inline("; ".join(rest)) + "\n")
            continue
        item = re.match(r"^(\s*)([-*]|\d+\.) (.*)$", line)
        if item:
            flush()
            text = [item.group(3)]
            i += 1
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip() and \
                    not re.match(r"^\s*([-*]|\d+\.) ", lines[i]):
                text.append(lines[i].strip())
                i += 1
            indent = 4 + len(item.group(1))
            out.append(".IP \\(bu %d\n" % indent + inline(" ".join(text)) + "\n")
            continue
        if not stripped:
            flush()
        else:
            paragraph.append(stripped)
        i += 1
    flush()
    out.append(".SH SEE ALSO\n.BR quarlen (1),\n.BR glviewer (1),\n.BR ddviewer (1)\n")
    return "".join(out)


def main(argv):
    if len(argv) == 6 and argv[1] == "program":
        page = program_page(argv[2], argv[3], argv[4])
        target = argv[5]
    elif len(argv) == 5 and argv[1] == "guide":
        page = guide_page(argv[2], argv[3])
        target = argv[4]
    else:
        print(__doc__)
        return 2
    with open(target, "w", encoding="utf-8") as f:
        f.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
