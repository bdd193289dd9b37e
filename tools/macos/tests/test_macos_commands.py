"""The macOS command stand-ins, run as the application runs them: by name from PATH."""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
COMMANDS = os.path.dirname(HERE)
STANDIN = os.environ.get("PT_STANDIN_PROGRAM_UNDER_TEST", "")


class Commands(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="macos-standin-")
        self.tmp = self.dir.name
        self.log = os.path.join(self.tmp, "calls.jsonl")
        self.config = os.path.join(self.tmp, "config.json")
        self.runfile = os.path.join(self.tmp, "protools.json")
        self.env = dict(os.environ)
        self.env.update({
            "PATH": COMMANDS + os.pathsep + os.environ.get("PATH", ""),
            "MACOS_STANDIN_LOG": self.log,
            "MACOS_STANDIN_CONFIG": self.config,
            "PT_STANDIN_RUNFILE": self.runfile,
            "PT_STANDIN_PROGRAM": STANDIN,
            "PT_STANDIN_ARGS": json.dumps(["--port", "0", "--control-port", "0",
                                           "--home", self.tmp]),
        })
        self.started = False

    def tearDown(self):
        if self.started:
            self.control({"action": "quit"})
            for _ in range(100):
                if not os.path.exists(self.runfile):
                    break
                time.sleep(0.05)
        self.dir.cleanup()

    def run_cmd(self, *args, timeout=30):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def calls(self):
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def runfile_pid(self):
        with open(self.runfile, encoding="utf-8") as f:
            return json.load(f)["pid"]

    def set_config(self, value):
        with open(self.config, "w", encoding="utf-8") as f:
            json.dump(value, f)

    def control(self, request):
        with open(self.runfile, encoding="utf-8") as f:
            port = json.load(f)["control_port"]
        req = urllib.request.Request("http://127.0.0.1:%d/" % port,
                                     data=json.dumps(request).encode(), method="POST")
        with urllib.request.urlopen(req, timeout=10) as res:
            return json.load(res)

    def start_pro_tools(self, tracks):
        if not STANDIN:
            self.skipTest("the Pro Tools stand-in program was not given")
        self.assertEqual(self.run_cmd("open", "-a", "Pro Tools").returncode, 0)
        self.started = True
        session = {"name": "S", "file": os.path.join(self.tmp, "S.ptx"), "tracks": tracks}
        self.control({"action": "load_scenario", "scenario": {"session": session}})

    def tracks(self):
        return [t["name"] for t in self.control({"action": "state"})["session"]["tracks"]]

    # ----------------------------------------------------------------------------------------

    def test_every_call_is_logged_and_can_sleep_fail_or_print(self):
        self.set_config({"cliclick": {"exit_code": 3, "stderr": "no display", "stdout": "x"},
                         "pgrep": {"stdout": "done"},
                         "ditto": {"sleep": 0.1}})
        r = self.run_cmd("cliclick", "kd:ctrl", "c:1,2", "ku:ctrl")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (3, "x", "no display"))
        r = self.run_cmd("pgrep", "-x", "Pro Tools")
        self.assertEqual((r.returncode, r.stdout), (0, "done"))
        # A delay alone: the command then acts as usual.
        src = os.path.join(self.tmp, "f.txt")
        with open(src, "w") as f:
            f.write("x")
        r = self.run_cmd("ditto", src, os.path.join(self.tmp, "g.txt"))
        self.assertEqual(r.returncode, 0)
        self.assertTrue(os.path.exists(os.path.join(self.tmp, "g.txt")))
        self.assertEqual(self.calls(), [
            {"command": "cliclick", "args": ["kd:ctrl", "c:1,2", "ku:ctrl"]},
            {"command": "pgrep", "args": ["-x", "Pro Tools"]},
            {"command": "ditto", "args": [src, os.path.join(self.tmp, "g.txt")]},
        ])

    def test_permission_and_focus_scripts_answer_as_scripted(self):
        accessibility = 'tell application "System Events" to get UI elements enabled'
        automation = ('tell application "System Events"\n'
                      '    set frontApp to name of first application process whose frontmost is true\n'
                      '    set automationEnabled to false\n')
        r = self.run_cmd("osascript", "-e", accessibility)
        self.assertEqual(r.stdout.strip(), "true")
        self.set_config({"permissions": {"accessibility": False, "automation": False}})
        r = self.run_cmd("osascript", "-e", accessibility)
        self.assertIn("not authorized", r.stderr)
        r = self.run_cmd("osascript", "-e", automation)
        self.assertIn("execution error", r.stderr)
        # Each scripted answer, to either probe.
        for answer, stdout, stderr, code in [
                ("not authorized", "", "not authorized", 1),
                ("execution error", "", "execution error", 1),
                ("false", "false", "", 0),
                ("nothing", "", "", 0)]:
            self.set_config({"permissions": {"accessibility": answer, "automation": answer}})
            for script in (accessibility, automation):
                with self.subTest(answer=answer, script=script[:40]):
                    r = self.run_cmd("osascript", "-e", script)
                    self.assertEqual(r.stdout.strip(), stdout)
                    self.assertIn(stderr, r.stderr)
                    self.assertEqual(r.returncode, code)
                    if not stderr:
                        self.assertEqual(r.stderr, "")
        self.set_config({"permissions": {"accessibility": "maybe"}})
        self.assertNotEqual(self.run_cmd("osascript", "-e", accessibility).returncode, 0)
        r = self.run_cmd("osascript", "-e", 'tell application "System Events" \nactivate application "Mirel" \nend tell\n')
        self.assertEqual(r.returncode, 0)
        r = self.run_cmd("osascript", "-e", "display dialog \"hi\"")
        self.assertNotEqual(r.returncode, 0)

    def test_pgrep_and_open_follow_the_stand_ins_running_state(self):
        self.assertEqual(self.run_cmd("pgrep", "-x", "Pro Tools").returncode, 1)
        self.start_pro_tools([])
        r = self.run_cmd("pgrep", "-x", "Pro Tools")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(int(r.stdout), self.runfile_pid())
        self.assertEqual(self.run_cmd("pgrep", "-x", "Pro").returncode, 1)
        self.assertEqual(self.run_cmd("pgrep", "Pro").returncode, 0)
        self.control({"action": "stop"})
        self.assertEqual(self.run_cmd("pgrep", "-x", "Pro Tools").returncode, 1)
        self.assertEqual(self.run_cmd("open", "-a", "Pro Tools").returncode, 0)
        self.assertEqual(self.run_cmd("pgrep", "-x", "Pro Tools").returncode, 0)
        # Other uses of open are recorded only.
        self.assertEqual(self.run_cmd("open", "-R", "/some/file.wav").returncode, 0)
        self.assertIn({"command": "open", "args": ["-R", "/some/file.wav"]}, self.calls())

    def test_osascript_performs_actions_on_the_stand_in(self):
        self.start_pro_tools([{"name": "A", "selected": True}, {"name": "B"}])
        r = self.run_cmd("osascript", "-e", "-- deleteTrack\ntell application \"System Events\"\nend tell")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.tracks(), ["B"])
        # Answers print the word the script returns.
        r = self.run_cmd("osascript", "-e", "-- dismissFrameRateAlert\n")
        self.assertEqual(r.stdout.strip(), "not_found")
        self.control({"action": "open_window", "window": {
            "name": "Alert", "texts": ["Do you want to change the session's frame rate?"],
            "buttons": ["OK"]}})
        r = self.run_cmd("osascript", "-e", "-- dismissFrameRateAlert\n")
        self.assertEqual(r.stdout.strip(), "dismissed")
        # A scripted time-out of one action.
        self.set_config({"osascript:skipMissingFiles": {"sleep": 0.1, "exit_code": 1,
                                                        "stderr": "timed out"}})
        r = self.run_cmd("osascript", "-e", "-- skipMissingFiles\n")
        self.assertEqual((r.returncode, r.stderr), (1, "timed out"))

    def test_the_io_setup_read_prints_the_configured_routes(self):
        script = "-- readIoSetup\ntell application \"System Events\"\nend tell"
        # Without Pro Tools the read fails as System Events does.
        r = self.run_cmd("osascript", "-e", script)
        self.assertEqual(r.returncode, 1)
        self.start_pro_tools([{"name": "A"}])
        r = self.run_cmd("osascript", "-e", script)
        self.assertEqual((r.returncode, r.stdout), (0, "@@@Tarvo@@@\n"))
        self.set_config({"io_setup": {"outputs": ["Active. Out 1-2", "Inactive. Out 3-4"],
                                      "busses": ["Active. Bus 1"]}})
        r = self.run_cmd("osascript", "-e", script)
        self.assertEqual(r.stdout, "Active. Out 1-2, Inactive. Out 3-4@@@Tarvo@@@Active. Bus 1\n")

    def test_the_context_menu_move_runs_the_cliclick_it_names(self):
        self.start_pro_tools([{"name": "??", "type": "TT_BasicFolder"}, {"name": "A"},
                              {"name": "B", "selected": True}])
        cliclick = os.path.join(COMMANDS, "cliclick")
        script = "-- moveTrackScript1\non run argv\nend run\n"
        r = self.run_cmd("osascript", "-e", script, "B", cliclick)
        self.assertEqual(r.returncode, 0, r.stderr)
        state = self.control({"action": "state"})["session"]["tracks"]
        self.assertEqual([(t["name"], t["parent"]) for t in state],
                         [("??", ""), ("B", "??"), ("A", "")])
        clicks = [c for c in self.calls() if c["command"] == "cliclick"]
        self.assertEqual(len(clicks), 1)
        self.assertEqual(clicks[0]["args"][0], "kd:ctrl")
        self.assertRegex(clicks[0]["args"][1], r"^c:\d+,\d+$")
        # A failing click opens no menu: nothing moves.
        self.set_config({"cliclick": {"exit_code": 1, "stderr": "no screen"}})
        r = self.run_cmd("osascript", "-e", "-- moveTrackScript2\n", "B", cliclick)
        self.assertNotEqual(r.returncode, 0)
        self.assertEqual(self.control({"action": "state"})["session"]["tracks"][1]["parent"], "??")
        # Without Pro Tools running, a script fails like System Events does.
        self.control({"action": "stop"})
        r = self.run_cmd("osascript", "-e", "-- deleteTrack\n")
        self.assertIn("Pro Tools", r.stderr)

    def test_ditto_copies_folders_and_zips_them_with_the_folder_on_top(self):
        src = os.path.join(self.tmp, "Session")
        os.makedirs(os.path.join(src, "Audio Files"))
        with open(os.path.join(src, "Session.ptx"), "w") as f:
            f.write("{}")
        with open(os.path.join(src, "Audio Files", "a.wav"), "wb") as f:
            f.write(b"RIFF")
        copy = os.path.join(self.tmp, "Copy")
        self.assertEqual(self.run_cmd("ditto", src, copy).returncode, 0)
        self.assertTrue(os.path.isfile(os.path.join(copy, "Audio Files", "a.wav")))
        archive = os.path.join(self.tmp, "Session.zip")
        r = self.run_cmd("ditto", "-c", "-k", "--sequesterRsrc", "--keepParent", src, archive)
        self.assertEqual(r.returncode, 0, r.stderr)
        with zipfile.ZipFile(archive) as z:
            names = sorted(z.namelist())
            self.assertEqual(names, ["Session/", "Session/Audio Files/",
                                     "Session/Audio Files/a.wav", "Session/Session.ptx"])
            self.assertEqual(z.read("Session/Audio Files/a.wav"), b"RIFF")
        out = os.path.join(self.tmp, "Out")
        self.assertEqual(self.run_cmd("ditto", "-x", "-k", archive, out).returncode, 0)
        self.assertTrue(os.path.isfile(os.path.join(out, "Session", "Audio Files", "a.wav")))
        evil = os.path.join(self.tmp, "evil.zip")
        with zipfile.ZipFile(evil, "w") as z:
            z.writestr("../escaped.txt", "x")
        self.assertNotEqual(self.run_cmd("ditto", "-x", "-k", evil, out).returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "escaped.txt")))
        r = self.run_cmd("ditto", os.path.join(self.tmp, "missing"), copy)
        self.assertNotEqual(r.returncode, 0)
        self.assertFalse([n for n in os.listdir(self.tmp) if n.startswith(".ditto-")])


if __name__ == "__main__":
    unittest.main()
