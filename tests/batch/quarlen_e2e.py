#!/usr/bin/python3
"""End-to-end tests of the headless runner.

  quarlen_e2e.py QUARLEN SCRIPT.qns    run one script test
  quarlen_e2e.py QUARLEN --bad=NAME    run one generated bad-input case
  quarlen_e2e.py QUARLEN --list-bad    print the names of the generated cases

A script test carries its expectations in comment lines at the start of a line
(the tokenizer skips them when quarlen runs the script):

  // args: {script} -     the command-line arguments; {script} is the script's
                          file name (default: {script})
  // stdin: TEXT          one line of standard input (none: empty input)
  // expect: TEXT         the next line of standard output ("// expect:" alone:
                          an empty line); {script} is the script's file name
  // expect-re: REGEX    the next line of standard output matches REGEX whole
                          (for lines that vary, such as the clock counts)
  // expect-start         the lines every run begins with: the engine's start-up,
                          the banner, ResetInterpreter's engine init and the
                          "found,executing" line
  // expect-banner        an empty line and the two banner lines
  // stderr: TEXT         the next line of standard error; {script} is the
                          script's file name. Standard error must hold exactly
                          these lines (none: it must be empty)
  // exit: N              the exit status (default 0)
  // file: NAME           after the run, the scratch folder holds a file NAME
  // no-file: NAME        after the run, the scratch folder holds no file NAME

The whole standard output must equal the expected lines. Each test runs in a
scratch folder holding a copy of the script, so files it writes go nowhere else.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

BANNER = ["", "Quarlen voxel landscape renderer",
          "version 1.0 - scene scripts in, pictures out; default script default.qns"]
ENGINE_INIT = ["qn.init called", "memory freed", "fillbyte", "qn.init done"]
TIMEOUT = 120


def start_lines(script_name):
    return ENGINE_INIT + BANNER + ENGINE_INIT + ['"%s" found,executing' % script_name]


class Pattern(str):
    """An expected line given as a regular expression."""

    def matches(self, line):
        return re.fullmatch(self, line) is not None


def line_matches(expected, actual):
    return expected.matches(actual) if isinstance(expected, Pattern) else expected == actual


def parse_script(text, script_name):
    args, stdin, expected, status, files, errors = None, [], [], 0, [], []
    for line in text.split("\n"):
        line = line.rstrip("\r")
        if line.startswith("// args:"):
            args = line[len("// args:"):].split()
        elif line.startswith("// stdin:"):
            stdin.append(line[len("// stdin: "):])
        elif line == "// expect-start":
            expected += start_lines(script_name)
        elif line == "// expect-banner":
            expected += BANNER
        elif line.startswith("// expect-re:"):
            expected.append(Pattern(line[len("// expect-re: "):]))
        elif line.startswith("// file:"):
            files.append(line[len("// file:"):].strip())
        elif line.startswith("// no-file:"):
            files.append("!" + line[len("// no-file:"):].strip())
        elif line.startswith("// expect:"):
            expected.append(line[len("// expect: "):].replace("{script}", script_name))
        elif line.startswith("// stderr:"):
            errors.append(line[len("// stderr: "):].replace("{script}", script_name))
        elif line.startswith("// exit:"):
            status = int(line[len("// exit:"):])
    if args is None:
        args = ["{script}"]
    args = [a.replace("{script}", script_name) for a in args]
    stdin_text = "".join(s + "\n" for s in stdin)
    return args, stdin_text, expected, status, files, errors


def run(quarlen, args, stdin_bytes, cwd):
    proc = subprocess.run([quarlen] + args, input=stdin_bytes, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=cwd, timeout=TIMEOUT)
    return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")


def report_diff(expected, actual):
    for i in range(max(len(expected), len(actual))):
        e = expected[i] if i < len(expected) else "<no line>"
        a = actual[i] if i < len(actual) else "<no line>"
        if i >= len(expected) or i >= len(actual) or not line_matches(e, a):
            print("first difference at output line %d:" % (i + 1))
            print("  expected: %r" % e)
            print("  actual:   %r" % a)
            lo = max(0, i - 3)
            print("actual output around it:")
            for j in range(lo, min(len(actual), i + 4)):
                print("  %4d %s" % (j + 1, actual[j]))
            return


def output_lines(stdout):
    lines = stdout.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def run_script_test(quarlen, path):
    name = os.path.basename(path)
    with open(path, "r", encoding="latin-1", newline="") as f:
        text = f.read()
    args, stdin_text, expected, status, files, errors = parse_script(text, name)
    with tempfile.TemporaryDirectory() as scratch:
        shutil.copy(path, os.path.join(scratch, name))
        code, stdout, stderr = run(quarlen, args, stdin_text.encode("latin-1"), scratch)
        missing = [f for f in files if not f.startswith("!") and not os.path.isfile(os.path.join(scratch, f))]
        unwanted = [f[1:] for f in files if f.startswith("!") and os.path.exists(os.path.join(scratch, f[1:]))]
    actual = output_lines(stdout)
    ok = True
    if missing:
        print("files not written: %s" % ", ".join(missing))
        ok = False
    if unwanted:
        print("files written that should not be: %s" % ", ".join(unwanted))
        ok = False
    if code != status:
        print("exit status %d, expected %d" % (code, status))
        ok = False
    if len(actual) != len(expected) or not all(map(line_matches, expected, actual)):
        report_diff(expected, actual)
        ok = False
    actual_errors = output_lines(stderr)
    if actual_errors != errors:
        print("standard error differs:")
        report_diff(errors, actual_errors)
        ok = False
    return ok


# ---------------------------------------------------------------------------
# Generated bad input: each must end with messages and a normal end (status 0,
# or 3 when errors were reported; no signal, the closing statistics and
# banner), within the time limit, every report also located on standard error.

def gen_binary():
    rng = random.Random(4711)
    return bytes(rng.randrange(256) for _ in range(256 * 1024)), []


def gen_binary_without_stoppers():
    # Bytes 0, 255, the double quote and other illegal characters end a token
    # stream early; leave them out so the whole input is read.
    rng = random.Random(815)
    allowed = [b for b in range(1, 127) if chr(b) not in "\"%&`{}~" and b != 26]
    return bytes(rng.choice(allowed) for _ in range(256 * 1024)), []


def gen_long_identifier_line():
    # One 10 MB line: an unknown command whose error message is cut at 255 characters.
    return b"TEST;" + b"A" * (10 * 1024 * 1024) + b";\n", [
        r"^Error \[No\. 1\]  :Command A{247}$",
        r"^2 errors,1 warnings,it probably was incorrectly executed\.$"]


def gen_long_parameter_line():
    # One 10 MB line holding one statement with about 5 million parameters.
    return b"TEST " + b"1," * (5 * 1024 * 1024) + b"2;\n", [
        r"^Error \[No\. 1\]  :More than 64 parameters, the rest are ignored$",
        r"^1 errors,no warnings,it probably was incorrectly executed\.$"]


def gen_long_string_line():
    return b"AT '" + b"x" * (10 * 1024 * 1024) + b"';\n@ '" + b"y" * (1024 * 1024) + b"\n", [
        r"^Error \[No\. 1\]  :Unexpected EOL$",
        r"^Error \[No\. 2\]  :Separator expected\.$"]


def gen_many_statements():
    lines = []
    for i in range(100000):
        lines.append("FOGT %d;" % i if i % 2 == 0 else "NOSUCH%d;" % i)
    return ("\n".join(lines) + "\n").encode(), [
        r"^Error \[No\. 99999\]  :Command NOSUCH99999 is not found$",
        r"^100000 errors,50000 warnings,it probably was incorrectly executed\.$"]


def gen_many_statements_on_one_line():
    return b"FOGDT 1;" * 100000, [r"^no errors,no warnings$"]


def gen_unterminated_strings():
    text = "AT 'abc\n@ 'it''s\nIN AT #65'x\nOUT @ '\nRENDERPORT 'std, 1, 2;\nAT '"
    return text.encode(), [r"^Error \[No\. 1\]  :Unexpected EOL$"]


def gen_huge_numbers():
    text = ("FAR 1e308; FAR 1e309; FAR -1e308; FAR 99999999999999999999.5;\n"
            "CAMERA 1e38, 1e39, -1e300, 3.4028235e38, 1e40;\n"
            "SETSEED 4294967296; SETSEED $FFFFFFFFF; SETSEED 2147483647; SETSEED -$80000000;\n"
            "TEXPARAM 2147483647; TEXPARAM -2147483647; INTERLACING 2147483647;\n"
            "FOGT 1e-400; FOGDT 1e400; FOGCOLOR 1e300, -1e300, 1e-300;\n"
            "SUNPOS 1e300, -1e300; FOV_H 1e300; FOV_V 0; FOV_D -1e300;\n"
            "RENDERPORT 0, 2147483647; RENDERPORT -2147483647, -2147483647;\n"
            "SUNLIGHTCOLOR 1" + "0" * 400 + ", 0." + "0" * 400 + "1, 1e" + "9" * 40 + ";\n"
            "ABOVELIGHTCOLOR " + "9" * 100000 + ", 1.5, 2;\n")
    return text.encode(), [r"^qn\.setseed 2147483647 called$", r"^qn\.setseed -2147483648 called$"]


def gen_thousand_parameters():
    items = ",".join(str(i) if i % 3 else "-%d.5" % i for i in range(1000))
    return ("CAMERA " + items + ";\nTEST " + items + ";\nFOGT 2;\n").encode(), [
        r"^Error \[No\. 1\]  :More than 64 parameters, the rest are ignored$",
        r"^Error \[No\. 2\]  :invalid parameters list$",
        r"^Error \[No\. 3\]  :More than 64 parameters, the rest are ignored$",
        r"^3 errors,no warnings,it probably was incorrectly executed\.$"]


def gen_deep_signs():
    return (b"TEST " + b"-" * 200000 + b"1;\nTEST " + b"+-" * 100000 + b";\n"), []


def gen_control_characters():
    return bytes(range(1, 33)) * 1000 + b"FOGT 1;\x1a FOGT 2;\r\n\x1aFOGT 3;\n", [
        r"^int,value=2$"]


BAD_INPUTS = {
    "binary": gen_binary,
    "binary_without_stoppers": gen_binary_without_stoppers,
    "long_identifier_line": gen_long_identifier_line,
    "long_parameter_line": gen_long_parameter_line,
    "long_string_line": gen_long_string_line,
    "many_statements": gen_many_statements,
    "many_statements_on_one_line": gen_many_statements_on_one_line,
    "unterminated_strings": gen_unterminated_strings,
    "huge_numbers": gen_huge_numbers,
    "thousand_parameters": gen_thousand_parameters,
    "deep_signs": gen_deep_signs,
    "control_characters": gen_control_characters,
}

END_BYTE_WARNING = re.compile(r"^(bad\.qns|<stdin>):\d+:\d+: warning: byte 0x(00|FF) ends the script here; "
                              r"the rest is not read$")
STATISTICS = re.compile(r"^(no errors|\d+ errors),(no warnings|\d+ warnings)(,it probably was incorrectly executed\.)?$")
LOCATED = re.compile(r"^(bad\.qns|<stdin>):\d+:\d+: (error|warning|note): ")


def run_bad_input(quarlen, name):
    data, patterns = BAD_INPUTS[name]()
    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "bad.qns"), "wb") as f:
            f.write(data)
        # The same bytes once as a script and once as a console run.
        results = [run(quarlen, ["bad.qns"], b"", scratch), run(quarlen, ["-"], data, scratch)]
    ok = True
    for (code, stdout, stderr), how in zip(results, ["script", "console"]):
        lines = output_lines(stdout)
        errors = output_lines(stderr)
        reported = sum(1 for line in lines if line.startswith("Error [No. ") or line.startswith("Warning [No. "))
        expected_status = 3 if any(line.startswith("Error [No. ") for line in lines) else 0
        if code != expected_status:
            print("%s run: exit status %d, expected %d\n%s" % (how, code, expected_status, stderr[-2000:]))
            ok = False
            continue
        if len(lines) < 5 or lines[-3:] != BANNER or lines[-5] != "Statistics:" or not STATISTICS.match(lines[-4]):
            print("%s run: does not end with the statistics and the banner:\n%s" % (how, "\n".join(lines[-6:])))
            ok = False
        for pattern in patterns if how == "script" else []:
            if not any(re.search(pattern, line) for line in lines):
                print("%s run: no output line matches %r" % (how, pattern))
                ok = False
        bad = [line for line in errors if not LOCATED.match(line)]
        if bad:
            print("%s run: standard error lines without a place:\n%s" % (how, "\n".join(bad[:5])))
            ok = False
        # Beside the reports: a NUL or 0xFF byte that ends the input is named in one warning line.
        # A mistake's cascade is folded into its one located line, so there are at
        # most as many located lines as reports, and some when there are reports.
        located = [line for line in errors if not line.split(": ", 2)[1].startswith("note")
                   and not END_BYTE_WARNING.search(line)]
        if len(located) > reported or (reported > 0) != (len(located) > 0):
            print("%s run: %d reports on standard output, %d located lines" % (how, reported, len(located)))
            ok = False
    return ok


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    quarlen = os.path.abspath(argv[1])
    if argv[2] == "--list-bad":
        print("\n".join(BAD_INPUTS))
        return 0
    if argv[2].startswith("--bad="):
        return 0 if run_bad_input(quarlen, argv[2][len("--bad="):]) else 1
    return 0 if run_script_test(quarlen, os.path.abspath(argv[2])) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
