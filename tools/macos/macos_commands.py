#!/usr/bin/python3
"""Stand-ins for the macOS commands the application runs: osascript, pgrep, open, ditto and
cliclick. Tests put this folder first on PATH; each command is a link to this file and acts by
the name it was called with.

Every call appends one JSON line {"command", "args"} to the file named by MACOS_STANDIN_LOG.
MACOS_STANDIN_CONFIG names a JSON file that can make a command (or one osascript action, key
"osascript:<action>") sleep, fail or print chosen text instead:
    {"cliclick": {"exit_code": 1, "stderr": "no display"},
     "osascript:deleteTrack": {"sleep": 20},
     "io_setup": {"outputs": ["Active. Out 1-2"], "busses": ["Active. Bus 1-2"]},
     "permissions": {"accessibility": true, "automation": "execution error"}}
The Pro Tools stand-in is found through its run file, PT_STANDIN_RUNFILE; `open -a "Pro Tools"`
starts PT_STANDIN_PROGRAM with the arguments in PT_STANDIN_ARGS (a JSON list).
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import zipfile

PRO_TOOLS = "Pro Tools"
NOT_RUNNING = 'System Events got an error: Can\u2019t get application process "Pro Tools". (-1728)'


def log_call(command, args):
    path = os.environ.get("MACOS_STANDIN_LOG")
    if not path:
        return
    line = json.dumps({"command": command, "args": args}, ensure_ascii=False)
    with open(path, "a", encoding="utf-8") as f:
        f.write(line + "\n")


def config():
    path = os.environ.get("MACOS_STANDIN_CONFIG")
    if not path or not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8") as f:
        value = json.load(f)
    return value if isinstance(value, dict) else {}


def scripted(key):
    """Runs a scripted behaviour for `key` when one is set; returns its exit code or None."""
    behaviour = config().get(key)
    if not isinstance(behaviour, dict):
        return None
    time.sleep(float(behaviour.get("sleep", 0)))
    if "stdout" not in behaviour and "stderr" not in behaviour and "exit_code" not in behaviour:
        return None  # only a delay: the command goes on as usual
    sys.stdout.write(behaviour.get("stdout", ""))
    sys.stderr.write(behaviour.get("stderr", ""))
    return int(behaviour.get("exit_code", 0))


# --------------------------------------------------------------------------------------------
# The Pro Tools stand-in

def runfile():
    path = os.environ.get("PT_STANDIN_RUNFILE")
    if not path or not os.path.exists(path):
        return None
    try:
        with open(path, encoding="utf-8") as f:
            info = json.load(f)
        os.kill(int(info["pid"]), 0)
        return info
    except (OSError, ValueError, KeyError):
        return None


def control(request):
    """Sends one control request; None when the stand-in does not answer."""
    info = runfile()
    if not info or info.get("control_port", -1) <= 0:
        return None
    req = urllib.request.Request(
        "http://127.0.0.1:%d/" % info["control_port"],
        data=json.dumps(request).encode("utf-8"),
        headers={"Content-Type": "application/json"},
        method="POST")
    try:
        with urllib.request.urlopen(req, timeout=10) as res:
            return json.load(res)
    except urllib.error.HTTPError as e:
        return {"error": json.load(e).get("error", str(e))}
    except (urllib.error.URLError, OSError):
        return None


def pro_tools_running():
    status = control({"action": "status"})
    return bool(status and status.get("running"))


# --------------------------------------------------------------------------------------------
# osascript

def script_action(script):
    """The action a script performs: named by its first comment line, or recognised by content
    for the application shell's fixed scripts, which carry no comment."""
    for line in script.splitlines():
        if line.strip():
            m = re.match(r"^\s*--\s*(\S+)", line)
            if m:
                return m.group(1)
            break
    if "get UI elements enabled" in script:
        return "accessibilityProbe"
    if "set automationEnabled" in script:
        return "automationProbe"
    if 'activate application "Mirel"' in script:
        return "focusApp"
    if 'activate application "Pro Tools"' in script:
        return "focusCustomApplication"
    return None


def finish(answer):
    if answer.get("output"):
        print(answer["output"])
    if answer.get("stderr"):
        sys.stderr.write(answer["stderr"] + "\n")
    return int(answer.get("exit_code", 0))


# What a probe prints for each scripted answer: true grants, false denies as macOS does (a
# different message per probe); the texts name one denial each, "nothing" prints nothing.
PROBE_ANSWERS = {
    "not authorized": ("", "System Events got an error: osascript is not authorized to send "
                           "keystrokes. (-1719)", 1),
    "false": ("false", "", 0),
    "execution error": ("", "execution error: Not authorized to send Apple events to System "
                            "Events. (-1743)", 1),
    "nothing": ("", "", 0),
}


def probe_answer(action, answer):
    if answer is True:
        answer = ("true", "", 0)
    elif answer is False:
        answer = PROBE_ANSWERS["not authorized" if action == "accessibilityProbe"
                               else "execution error"]
    elif answer in PROBE_ANSWERS:
        answer = PROBE_ANSWERS[answer]
    else:
        sys.stderr.write("osascript stand-in: unknown probe answer %r\n" % (answer,))
        return 2
    stdout, stderr, code = answer
    if stdout:
        print(stdout)
    if stderr:
        sys.stderr.write(stderr + "\n")
    return code


def osascript(args):
    pieces, argv, i = [], [], 0
    while i < len(args):
        if args[i] == "-e" and i + 1 < len(args):
            pieces.append(args[i + 1])
            i += 2
        elif args[i] in ("-l", "-s") and i + 1 < len(args):
            i += 2
        elif not pieces and not argv and os.path.isfile(args[i]):
            with open(args[i], encoding="utf-8") as f:
                pieces.append(f.read())
            i += 1
        else:
            argv.append(args[i])
            i += 1
    script = "\n".join(pieces)
    action = script_action(script)
    if action is None:
        sys.stderr.write("osascript stand-in: the script names no action it knows\n")
        return 1
    for key in ("osascript:" + action, "osascript"):
        code = scripted(key)
        if code is not None:
            return code

    if action in ("accessibilityProbe", "automationProbe"):
        answer = config().get("permissions", {}).get(
            "accessibility" if action == "accessibilityProbe" else "automation", True)
        return probe_answer(action, answer)
    if action in ("focusApp", "focusCustomApplication"):
        control({"action": "ui", "name": action, "args": []})
        return 0

    if not pro_tools_running():
        sys.stderr.write(NOT_RUNNING + "\n")
        return 1
    if action in ("moveTrackScript1", "moveTrackScript2"):
        return move_track(action, argv)
    if action == "readIoSetup":
        return read_io_setup()
    answer = control({"action": "ui", "name": action, "args": argv})
    if answer is None:
        sys.stderr.write(NOT_RUNNING + "\n")
        return 1
    if "error" in answer:
        sys.stderr.write("osascript stand-in: %s\n" % answer["error"])
        return 1
    return finish(answer)


def read_io_setup():
    """The I/O Setup read: the configured titles of the outputs and of the busses, each list
    joined with ", " and the two joined by the separator, as the script returns them."""
    routes = config().get("io_setup", {})
    outputs = routes.get("outputs", []) if isinstance(routes, dict) else []
    busses = routes.get("busses", []) if isinstance(routes, dict) else []
    print(", ".join(outputs) + "@@@Tarvo@@@" + ", ".join(busses))
    return 0


def move_track(action, argv):
    """The context-menu move: find the track's name button, control-click it with the cliclick
    the script names, then choose the folder (or the top level) in the menu."""
    if len(argv) < 2:
        sys.stderr.write("osascript stand-in: %s needs the track name and cliclick's path\n" % action)
        return 1
    track, cliclick = argv[0], argv[1]
    where = control({"action": "ui", "name": "trackButtonPosition", "args": [track]})
    if where is None or where.get("exit_code", 1) != 0:
        return finish(where or {"stderr": NOT_RUNNING, "exit_code": 1})
    x, y = (int(v) for v in where["output"].split(","))
    click = subprocess.run([cliclick, "kd:ctrl", "c:%d,%d" % (x - 20, y + 10), "ku:ctrl"],
                           capture_output=True, text=True)
    if click.returncode != 0:
        sys.stderr.write("sh: cliclick failed: %s\n" % click.stderr.strip())
        return 1
    return finish(control({"action": "ui", "name": action, "args": [track]}))


# --------------------------------------------------------------------------------------------
# pgrep, open, cliclick

def pgrep(args):
    exact = "-x" in args
    patterns = [a for a in args if not a.startswith("-")]
    if not patterns:
        sys.stderr.write("pgrep: no matching criteria specified\n")
        return 2
    pattern = patterns[-1]
    matches = pattern == PRO_TOOLS if exact else re.search(pattern, PRO_TOOLS) is not None
    info = runfile()
    if matches and info and pro_tools_running():
        print(info["pid"])
        return 0
    return 1


def open_command(args):
    if len(args) >= 2 and args[0] == "-a" and args[1] == PRO_TOOLS:
        if pro_tools_running():
            return 0
        if runfile():  # quit but the process still there: launch it again
            control({"action": "restart"})
            return 0
        program = os.environ.get("PT_STANDIN_PROGRAM")
        run = os.environ.get("PT_STANDIN_RUNFILE")
        if not program or not run:
            sys.stderr.write("Unable to find application named 'Pro Tools'\n")
            return 1
        extra = json.loads(os.environ.get("PT_STANDIN_ARGS", "[]"))
        if os.path.exists(run):
            os.remove(run)
        subprocess.Popen([program, "--runfile", run] + extra, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
        # `open` returns once the application is launched, not once it is ready.
        for _ in range(200):
            if runfile():
                break
            time.sleep(0.05)
        return 0
    return 0  # revealing files, System Settings panes and web pages: recorded only


# --------------------------------------------------------------------------------------------
# ditto

def ditto(args):
    flags = [a for a in args if a.startswith("-")]
    paths = [a for a in args if not a.startswith("-")]
    if len(paths) != 2:
        sys.stderr.write("usage: ditto [ <options> ] src dst\n")
        return 1
    src, dst = paths
    if not os.path.exists(src):
        sys.stderr.write("ditto: %s: No such file or directory\n" % src)
        return 1
    try:
        if "-c" in flags:
            write_zip(src, dst, "--keepParent" in flags)
        elif "-x" in flags:
            extract_zip(src, dst)
        elif os.path.isdir(src):
            shutil.copytree(src, dst, symlinks=True, dirs_exist_ok=True)
        else:
            parent = os.path.dirname(os.path.abspath(dst))
            os.makedirs(parent, exist_ok=True)
            shutil.copy2(src, dst)
    except OSError as e:
        sys.stderr.write("ditto: %s\n" % e)
        return 1
    return 0


def write_zip(src, archive, keep_parent):
    base = os.path.basename(os.path.normpath(src)) if keep_parent else ""
    folder = os.path.dirname(os.path.abspath(archive)) or "."
    fd, tmp = tempfile.mkstemp(prefix=".ditto-", suffix=".zip", dir=folder)
    os.close(fd)
    try:
        with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
            if os.path.isdir(src):
                if base:
                    z.write(src, base + "/")
                for root, dirs, files in os.walk(src):
                    dirs.sort()
                    rel = os.path.relpath(root, src)
                    prefix = "" if rel == "." else rel + "/"
                    for d in dirs:
                        z.write(os.path.join(root, d), os.path.join(base, prefix + d) + "/")
                    for name in sorted(files):
                        z.write(os.path.join(root, name), os.path.join(base, prefix + name))
            else:
                z.write(src, os.path.basename(src))
        os.replace(tmp, archive)
    except BaseException:
        os.remove(tmp)
        raise


def extract_zip(archive, dst):
    root = os.path.realpath(dst)
    with zipfile.ZipFile(archive) as z:
        for name in z.namelist():
            target = os.path.realpath(os.path.join(root, name))
            if target != root and not target.startswith(root + os.sep):
                raise OSError("entry %r leaves the destination" % name)
        z.extractall(root)


def main():
    command = os.path.basename(sys.argv[0])
    args = sys.argv[1:]
    log_call(command, args)
    handlers = {"osascript": osascript, "pgrep": pgrep, "open": open_command, "ditto": ditto,
                "cliclick": lambda a: 0}
    if command not in handlers:
        sys.stderr.write("macos stand-in: unknown command %s\n" % command)
        return 1
    if command != "osascript":
        code = scripted(command)
        if code is not None:
            return code
    return handlers[command](args)


if __name__ == "__main__":
    sys.exit(main())
