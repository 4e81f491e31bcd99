#!/usr/bin/python3
"""The program as a user meets it in the first hour, on a headless desktop of its own.

One run: its own session bus with an unlocked keyring, an X display with a window manager, a tray host
and a notification service; the fake site as a process; a test browser as the desktop's default; a
game install in a Wine-style prefix; and a copy of the real executable, driven through its page with
WebKitWebDriver and through its tray over D-Bus. Each step checks what the user sees and what the site
received; screenshots of the main steps go to the output folder.

The outer process makes the temporary home and starts the session bus; the inner one (--inner) runs the
desktop and the steps inside it. Afterwards the outer one checks that nothing is left running.
"""

import argparse
import base64
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import processes  # noqa: E402
import session  # noqa: E402
import world  # noqa: E402
import x11  # noqa: E402
from processes import wait_until  # noqa: E402
from records import read_json_lines  # noqa: E402

TITLE = "Brondal Uploader"
SERVICE = "com.brondal.uploader"
UPDATE_VERSION = "0.4.0"
PACKAGE = f"brondal-uploader-{UPDATE_VERSION}"
# Seconds, inside CTest's 600: three minutes of the run wait for the game to be quiet, and on a busy machine
# the rest may take three times as long as on an idle one.
RUN_LIMIT = 570


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the test build of the program")
    parser.add_argument("--site", required=True, help="the fake site executable (serve FOLDER, game-tree DIR)")
    parser.add_argument("--browser", default=os.path.join(HERE, "test_browser.py"),
                        help="the default browser's command; it gets one address")
    parser.add_argument("--update-key", required=True, help="the minisign secret key of the test build")
    parser.add_argument("--desktop-fakes", required=True,
                        help="the folder of the fake StatusNotifierWatcher and notification service")
    parser.add_argument("--out", required=True, help="screenshots and logs")
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--root", help=argparse.SUPPRESS)
    return parser.parse_args()


# ---------------------------------------------------------------------------------------------------------
# Outer: the home folder, the session bus, the leak check.

def outer(arguments):
    processes.become_subreaper()
    shutil.rmtree(arguments.out, ignore_errors=True)
    os.makedirs(arguments.out)
    home = session.Home("brondal-e2e-")
    tmp = os.path.join(home.root, "tmp")
    os.makedirs(tmp, mode=0o700)
    env = home.environment({
        "PATH": "/usr/bin:/bin",
        "LANG": "C.UTF-8",
        "TMPDIR": tmp,
        "TZ": "Europe/Berlin",
        "NO_AT_BRIDGE": "1",
        "GDK_BACKEND": "x11",
    })
    # A sanitizer build reports and stops the way its caller asked.
    env.update({name: value for name, value in os.environ.items() if name.endswith("SAN_OPTIONS")})
    argv = [sys.executable, os.path.abspath(__file__), "--inner", "--root", home.root]
    for name in ("program", "site", "browser", "update_key", "desktop_fakes", "out"):
        argv += [f"--{name.replace('_', '-')}", os.path.abspath(getattr(arguments, name))]
    inner = subprocess.Popen(session.on_own_bus(argv), env=env)
    try:
        code = inner.wait(RUN_LIMIT + 10)
    except subprocess.TimeoutExpired:
        print("FAIL: the run did not end in time", flush=True)
        inner.kill()
        code = 1
    left = processes.left_after(10)
    if left:
        print("FAIL: processes left running after the run:", flush=True)
        for pid, command in left.items():
            print(f"  {pid} {command}", flush=True)
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        processes.reap_orphans()
        code = code or 1
    home.remove()
    return code


# ---------------------------------------------------------------------------------------------------------
# Inner: the desktop and the steps.

def command_line(pid):
    """The arguments that the process runs with, as /proc has them; empty while an exec sets them up."""
    with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
        return cmdline.read()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Run:
    def __init__(self, arguments):
        self.args = arguments
        self.root = arguments.root
        self.out = arguments.out
        self.logs = os.path.join(self.out, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self.procs = processes.Processes(self.logs)
        self.env = dict(os.environ)
        self.started = time.monotonic()
        self.shots = 0
        self.site_dir = os.path.join(self.root, "site")
        self.browser_log = os.path.join(self.logs, "browser.jsonl")
        self.program = None
        self.driver_process = None
        self.driver = None
        self.bus = None
        self.site = None

    # -- helpers ------------------------------------------------------------------------------------------

    def log(self, text):
        print(f"[{time.monotonic() - self.started:6.1f} s] {text}", flush=True)

    def screenshot(self, name):
        self.shots += 1
        path = os.path.join(self.out, f"{self.shots:02d}-{name}.png")
        windows = self.window_shown()
        assert len(windows) == 1, f"{len(windows)} windows shown"
        x11.screenshot(path, windows[0])
        self.log(f"screenshot {os.path.basename(path)}")

    def requests(self):
        return read_json_lines(os.path.join(self.site_dir, "requests.jsonl"))

    def requests_to(self, method, path):
        return [r for r in self.requests() if r["method"] == method and r["path"] == path]

    def settings(self):
        path = os.path.join(self.env["XDG_CONFIG_HOME"], SERVICE, "settings.json")
        with open(path, encoding="utf-8") as settings:
            return json.load(settings)

    def message(self):
        """The message area's text as the user reads it, white space collapsed."""
        return " ".join((self.driver.text("#message") or "").split())

    def wait_message(self, what, pattern, timeout=60):
        return self.driver.wait_for(what, lambda: re.search(pattern, self.message(), re.S), timeout)

    # -- the desktop --------------------------------------------------------------------------------------

    def start_display(self):
        _, self.env["DISPLAY"] = x11.start_server(
            lambda argv, pass_fds: self.procs.start("xvfb", argv, env=self.env, pass_fds=pass_fds), "1280x900x24")
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        # A window manager, so that windows get focus and close requests travel as on a desktop.
        self.procs.start("openbox", ["openbox", "--sm-disable"], env=self.env)
        wait_until("the window manager", lambda: subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
            text=True).stdout.strip().endswith(tuple("0123456789abcdef")), 30)

    def start_keyring(self):
        keyring = self.procs.start("keyring", ["gnome-keyring-daemon", "--foreground", "--unlock",
                                               "--components=secrets"], env=self.env, stdin=subprocess.PIPE)
        keyring.stdin.write(b"e2e-login-password")
        keyring.stdin.close()
        # Anything that asks for the secret service before this one holds the name would get another,
        # locked keyring started by the bus.
        wait_until("the keyring", lambda: self.bus_has("org.freedesktop.secrets"), 30)

    def bus_has(self, name):
        return subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                              env=self.env, capture_output=True, text=True).stdout.strip().endswith("true")

    def start_fakes(self):
        """The tray host and the notification service of the desktop tests, each ready once it says so."""
        self.notices = os.path.join(self.root, "notifications.jsonl")
        for script, record in (("fake_status_notifier_watcher.py", os.path.join(self.root, "tray.jsonl")),
                               ("fake_notifications.py", self.notices)):
            self.procs.start_service(script.removesuffix(".py"),
                                     ["/usr/bin/python3", os.path.join(self.args.desktop_fakes, script),
                                      "--record", record], env=self.env)
        import dbus  # needs the session bus of this run
        self.bus = dbus.SessionBus()

    def notifications(self):
        return read_json_lines(self.notices)

    def register_browser(self):
        """The test browser becomes the desktop's default for web addresses, as a user would set it."""
        applications = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "brondal-e2e-browser.desktop"), "w", encoding="utf-8") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=E2E Browser\n"
                        f"Exec=\"{self.args.browser}\" %u\n"
                        "MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n"
                        "NoDisplay=true\n")
        os.makedirs(self.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w", encoding="utf-8") as mime:
            mime.write("[Default Applications]\n"
                       "x-scheme-handler/http=brondal-e2e-browser.desktop\n"
                       "x-scheme-handler/https=brondal-e2e-browser.desktop\n"
                       "text/html=brondal-e2e-browser.desktop\n")
        self.env["BRONDAL_E2E_BROWSER_LOG"] = self.browser_log

    def start_site(self):
        os.makedirs(os.path.join(self.site_dir, "update"))
        world.write_sync_states(self.site_dir)
        self.site = self.procs.start("site", [self.args.site, "serve", self.site_dir], env=self.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.site_url = self.site.stdout.readline().decode().strip()
        if not self.site_url.startswith("http://127.0.0.1:"):
            raise AssertionError(f"the site gave no address: {self.site_url!r}")
        with open(os.path.join(self.site_dir, "token"), encoding="utf-8") as token:
            self.token = token.read()
        self.log(f"site at {self.site_url}")

    def make_game_tree(self):
        prefix = os.path.join(self.env["HOME"], ".wine")
        self.env["WINEPREFIX"] = prefix
        drive = os.path.join(prefix, "drive_c")
        os.makedirs(os.path.join(prefix, "dosdevices"))
        os.symlink("../drive_c", os.path.join(prefix, "dosdevices", "c:"))
        self.install = os.path.join(drive, "Program Files (x86)", "World of Warcraft")
        subprocess.run([self.args.site, "game-tree", self.install], check=True)
        self.retail_account = os.path.join(self.install, "_retail_", "WTF", "Account", "ACME#1")
        self.fishing_file = os.path.join(self.retail_account, "SavedVariables", "Brondal_Fishing.lua")

    def install_program(self):
        """A copy of the test build in a folder of its own, its update address pointed at the site; the
        update replaces this copy."""
        folder = os.path.join(self.env["HOME"], "Applications", "brondal")
        os.makedirs(folder)
        self.executable = os.path.join(folder, "brondal-uploader")
        shutil.copyfile(self.args.program, self.executable)
        os.chmod(self.executable, 0o755)
        self.update_endpoint = f"{self.site_url}/uploader/latest.json"
        self.env["BRONDAL_E2E_UPDATE_ENDPOINT"] = self.update_endpoint

    def offer_update(self):
        """The update host offers a newer build: the same program with a marker appended, signed with the
        test key, announced for every platform as a real host does."""
        with open(self.executable, "rb") as current:
            package = current.read() + b"\n-- brondal e2e update " + UPDATE_VERSION.encode() + b" --\n"
        path = os.path.join(self.site_dir, "update", PACKAGE)
        with open(path, "wb") as out:
            out.write(package)
        self.package_sha = hashlib.sha256(package).hexdigest()
        subprocess.run(["minisign", "-S", "-s", self.args.update_key, "-m", path, "-x", path + ".minisig", "-t",
                        f"timestamp:1797400000\tfile:{PACKAGE}\tversion:{UPDATE_VERSION}"],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL)
        with open(path + ".minisig", "rb") as signature:
            signed = base64.b64encode(signature.read()).decode()
        manifest = {
            "version": f"v{UPDATE_VERSION}",
            "notes": "Faster uploads.",
            "pub_date": "2026-12-16T12:00:00Z",
            "platforms": {
                "windows-x86_64-nsis": {"url": f"{self.site_url}/uploader/{PACKAGE}-setup.exe", "signature": "x"},
                "linux-x86_64-bin": {"url": f"{self.site_url}/uploader/{PACKAGE}", "signature": signed},
            },
        }
        with open(os.path.join(self.site_dir, "update", "latest.json"), "w", encoding="utf-8") as out:
            json.dump(manifest, out)

    # -- the program --------------------------------------------------------------------------------------

    def program_env(self):
        env = dict(self.env)
        env["WEBKIT_INSPECTOR_SERVER"] = f"127.0.0.1:{self.inspector_port}"
        return env

    def launch(self, arguments):
        self.inspector_port = free_port()
        self.arguments = arguments
        self.program = self.procs.start("program", [self.executable] + arguments, env=self.program_env())
        self.log(f"program started (pid {self.program.pid})")

    def connect_page(self):
        """A WebDriver session on the program's window and its page, once the page has drawn its list."""
        if self.driver is not None:
            self.driver.close()
            self.procs.stop(self.driver_process)
        import webdriver
        port = free_port()
        self.driver_process = self.procs.start(
            "webdriver", ["WebKitWebDriver", f"--target=127.0.0.1:{self.inspector_port}", f"--port={port}"],
            env=self.env)
        self.driver = webdriver.Session(port, {"alwaysMatch": {}}, timeout=60)
        self.driver.wait_for("the page", lambda: self.driver.url().startswith("brondal://"), 60)
        self.driver.wait_for("the characters list", lambda: self.driver.find("#files .file"), 60)

    def window_shown(self):
        return x11.visible_windows(TITLE)

    def living_tray_item(self):
        """The program's tray item, as the tray host has it registered: the newest living one, or None
        while there is none."""
        import tray
        for registration in reversed(tray.registered_items(self.bus)):
            item = tray.TrayItem(self.bus, registration)
            if item.alive():
                return item
        return None

    def wait_tray(self, what, check, timeout=30):
        """Waits for `check`; a tray host or an item that does not answer yet, or is going, means "not yet"."""
        import dbus
        return wait_until(what, check, timeout, not_yet=(dbus.DBusException,))

    def tray_item(self):
        return self.wait_tray("the tray icon", self.living_tray_item)

    def group_button(self, game_folder):
        """The Upload button of the group whose chosen files lie in this game folder."""
        for button in self.driver.find("button[data-upload]"):
            paths = json.loads(button.attribute("data-upload"))
            if paths and all(f"/{game_folder}/" in path for path in paths):
                return button, paths
        return None

    # -- the steps ----------------------------------------------------------------------------------------

    def first_start(self):
        # As started at login: --hidden, which shows the window all the same while uploads are manual.
        self.launch(["--hidden"])
        wait_until("the window", self.window_shown, 60)
        self.connect_page()
        names = ("Aldric", "Bryn", "Cael", "Bórin")
        self.driver.wait_for("every character of the game tree",
                             lambda: all(name in self.driver.text("#files") for name in names))
        assert "Sign in with Battle.net" in self.driver.text("#account"), self.driver.text("#account")
        self.driver.wait_for("the update banner",
                             lambda: f"Version {UPDATE_VERSION} is available." in (self.driver.text("#update") or ""))
        item = self.tray_item()
        assert item.title() == TITLE, item.title()
        assert [label for _, label, _ in item.menu_items()] == ["Open uploader", "Upload automatically", "Quit"]
        assert not item.checked("Upload automatically")
        assert not os.path.exists(os.path.join(self.env["XDG_CONFIG_HOME"], SERVICE, "settings.json")), \
            "the first start wrote settings"
        self.screenshot("first-start")

    def point_at_site(self):
        self.driver.click("#advanced")
        field = self.driver.wait_for_element("#server-url")
        field.clear()
        field.type(self.site_url)
        self.driver.click("#server-form button")
        self.wait_message("the saved address", r"^Site address saved\.")
        assert self.settings()["serverUrl"] == self.site_url, self.settings()

    def sign_in(self):
        self.driver.click("#sign-in-button")
        self.wait_message("the sign-in", rf"^Signed in as {re.escape(world.BATTLETAG)}\.")
        self.driver.wait_for("the account", lambda: world.BATTLETAG in (self.driver.text("#account") or ""))
        authorize = self.requests_to("GET", "/link/authorize")
        assert len(authorize) == 1, authorize
        query = authorize[0]["query"]
        assert sorted(query) == ["challenge", "os", "port", "state"], query
        # The browser followed the uploader's redirect to the site's done page.
        done = self.requests_to("GET", "/link/done")
        assert [r["query"] for r in done] == [{"result": "signed-in"}], done
        exchange = self.requests_to("POST", "/api/uploader/token")
        assert len(exchange) == 1 and "authorization" not in exchange[0]["headers"], exchange
        stored = subprocess.run(["secret-tool", "lookup", "service", SERVICE, "user", self.site_url],
                                env=self.env, capture_output=True, text=True)
        assert stored.stdout == self.token, f"the keyring holds {stored.stdout!r}"
        self.check_token_in_no_file()
        self.screenshot("signed-in")

    def check_token_in_no_file(self):
        token = self.token.encode()
        for top in (self.env["HOME"], self.env["TMPDIR"], self.env["XDG_RUNTIME_DIR"], self.logs):
            for folder, _, names in os.walk(top):
                for name in names:
                    path = os.path.join(folder, name)
                    if not os.path.isfile(path) or os.path.islink(path):
                        continue
                    with open(path, "rb") as candidate:
                        if token in candidate.read():
                            if path.startswith(os.path.join(self.env["HOME"], ".local", "share", "keyrings")):
                                continue  # the keyring's own encrypted file cannot hold it in clear
                            raise AssertionError(f"the access token is written in {path}")

    def check_upload(self, request, source):
        headers = request["headers"]
        assert headers.get("authorization") == f"Bearer {self.token}", headers
        assert headers.get("content-encoding") == "gzip", headers
        assert headers.get("content-type", "").startswith("application/json"), headers
        assert headers.get("user-agent", "").startswith("BrondalUploader/"), headers
        return world.new_items(source, json.loads(request["body"]))

    def received_uploads(self, after=0):
        received = {}
        for request in self.requests()[after:]:
            source = world.UPLOAD_PATHS.get(request["path"]) if request["method"] == "POST" else None
            if source:
                assert source not in received, f"{source} was uploaded twice"
                body = json.loads(request["body"])
                assert body.get("gameFolder") == "_retail_", body.get("gameFolder")
                received[source] = self.check_upload(request, source)
        return received

    def upload_group(self):
        button, paths = self.driver.wait_for("the retail group's Upload button", lambda: (
            lambda found: found if found and found[0].enabled() else None)(self.group_button("_retail_")))
        assert button.text() == "Upload", button.text()
        self.before_upload = len(self.requests())
        button.click()
        self.wait_message("the upload report", r"^Uploaded ")
        assert self.received_uploads(self.before_upload) == world.RETAIL_UPLOAD, self.received_uploads(
            self.before_upload)
        # The sources in the order they were sent, the items in the order of their labels.
        assert self.message() == ("Uploaded Fishing, Guild and Stats for 2 characters: 2 new catches and 1 new path "
                                  "segment and 1 new profession update and 1 new session sent. See it on the site."), \
            self.message()
        self.driver.wait_for("the group up to date", lambda: (
            lambda found: found and found[0].text() == "Up to date")(self.group_button("_retail_")))
        # Recorded for the files that had something to send: Bryn's is up to date at the site.
        uploaded = self.settings()["lastUploaded"]
        assert sorted(uploaded) == sorted(p for p in paths if "/Bryn/" not in p), (uploaded, paths)
        self.wait_tray("the tray's last upload",
                       lambda: self.tray_item().title() == f"{TITLE}: last upload just now")
        self.screenshot("uploaded")

    def switch_on_automatic_upload(self):
        item = self.tray_item()
        item.click("Upload automatically")
        self.driver.wait_for("the page's switch", lambda: self.driver.script(
            "return document.getElementById('auto-upload').checked;"), 30)
        assert item.checked("Upload automatically")
        wait_until("the stored switch", lambda: self.settings()["autoUpload"] is True, 30)
        # The page hears of the switch only after the folder watcher has started.
        self.before_auto = len(self.requests())
        world.save_new_catch(self.fishing_file)
        self.saved_at = time.monotonic()
        self.wait_message("the queued notice", r"^The game saved\. It'll be uploaded once the game has been quiet "
                          r"for a few minutes \(in about 3 minutes\)\.")
        self.screenshot("auto-upload-queued")

    def close_to_tray(self):
        windows = self.window_shown()
        assert len(windows) == 1, windows
        x11.request_close(windows[0])
        wait_until("the window hidden", lambda: not self.window_shown(), 30)
        assert self.program.poll() is None, "closing the window ended the program"
        notice = wait_until("the tray notice", self.notifications, 30)
        assert [(n["summary"], n["body"]) for n in notice] == [(
            "Brondal Uploader is still running",
            "It's in the tray, uploading when the game saves. Right-click its icon to quit.")], notice
        wait_until("the notice recorded", lambda: self.settings()["trayNoticeShown"] is True, 30)

    def second_launch(self):
        env = dict(self.env)
        second = subprocess.run([self.executable], env=env, capture_output=True, timeout=60)
        assert second.returncode == 0, (second.returncode, second.stderr)
        assert second.stdout == b"", second.stdout
        wait_until("the window back", self.window_shown, 30)
        self.driver.wait_for("the page", lambda: self.driver.find("#files .file"))
        self.screenshot("second-launch")

    def automatic_upload(self):
        left = 300 - (time.monotonic() - self.saved_at)
        self.wait_message("the automatic upload's report", r"^Auto-uploaded ", timeout=max(left, 10))
        self.log(f"automatic upload {time.monotonic() - self.saved_at:.0f} s after the game saved")
        assert self.message().startswith("Auto-uploaded Fishing for 2 characters: 1 new catch sent."), self.message()
        received = self.received_uploads(self.before_auto)
        assert received == world.AUTO_UPLOAD, received
        assert self.tray_item().title() == f"{TITLE}: last upload just now"
        self.screenshot("auto-uploaded")

    def update(self):
        pid = self.program.pid
        before = os.stat(f"/proc/{pid}/exe").st_ino
        arguments = command_line(pid)
        self.driver.click("#install-update")

        def replaced():
            assert self.program.poll() is None, f"the program ended with {self.program.returncode}"
            return os.stat(f"/proc/{pid}/exe").st_ino != before
        # While the exec replaces the program, /proc/PID/exe is briefly missing.
        wait_until("the new executable running", replaced, 60, not_yet=(FileNotFoundError,))
        with open(self.executable, "rb") as copy:
            assert hashlib.sha256(copy.read()).hexdigest() == self.package_sha, "the copy was not replaced"
        # The new program's arguments are in place a moment after its executable.
        assert wait_until("the new program's arguments", lambda: command_line(pid), 10) == arguments, \
            "the update restarted the program with other arguments"
        # The install keeps the old program beside the new one until the new one's setup step removes it.
        wait_until("nothing but the program in its folder",
                   lambda: os.listdir(os.path.dirname(self.executable)) == ["brondal-uploader"], 60)
        download = self.requests_to("GET", f"/uploader/{PACKAGE}")
        assert len(download) == 1 and download[0]["headers"].get("accept") == "application/octet-stream", download
        # Started again with --hidden while uploads are automatic: it lives in the tray; "Open uploader"
        # brings it up.
        item = self.wait_tray("the new tray icon", lambda: (
            lambda found: found if found and found.service != self.old_tray_service else None)(
                self.living_tray_item()), 60)
        time.sleep(1)
        assert not self.window_shown(), "the updated program ignored --hidden"
        item.click("Open uploader")
        wait_until("the window", self.window_shown, 60)
        self.driver = None
        self.procs.stop(self.driver_process)
        self.connect_page()
        self.driver.wait_for("the account", lambda: world.BATTLETAG in (self.driver.text("#account") or ""))
        self.screenshot("updated")

    def quit(self):
        # The tray host gets its answer before the program ends.
        self.tray_item().click("Quit")
        code = self.program.wait(60)
        assert code == 0, f"Quit ended the program with {code}"
        ours = {p.pid for _, p in self.procs.started if p.poll() is None}
        # The web processes end once they notice that the program has.
        left = processes.left_after(30, ignore=ours)
        assert not left, f"left running after Quit: {left}"
        with open(os.path.join(self.logs, "program.stdout"), "rb") as stdout:
            assert stdout.read() == b"", "the program wrote to standard output"
        # The browser it opened for the sign-in writes to streams of its own.
        with open(os.path.join(self.logs, "program.stderr"), "rb") as stderr:
            assert b"e2e browser:" not in stderr.read(), "the browser wrote to the program's standard error"

    def run(self):
        steps = [
            ("desktop", lambda: (self.start_display(), self.start_keyring(), self.start_fakes(),
                                 self.register_browser())),
            ("site and game", lambda: (self.start_site(), self.make_game_tree(), self.install_program(),
                                       self.offer_update())),
            ("first start", self.first_start),
            ("site address", self.point_at_site),
            ("sign in", self.sign_in),
            ("upload a group", self.upload_group),
            ("automatic upload switched on, game saves", self.switch_on_automatic_upload),
            ("close to the tray", self.close_to_tray),
            ("second launch", self.second_launch),
            ("automatic upload", self.automatic_upload),
            ("update", lambda: (setattr(self, "old_tray_service", self.tray_item().service), self.update())),
            ("quit from the tray", self.quit),
        ]
        failed = None
        for name, step in steps:
            self.log(f"step: {name}")
            try:
                step()
            except Exception:  # noqa: BLE001 - every failure is reported with its step
                failed = name
                self.log(f"FAIL in step '{name}':\n{traceback.format_exc()}")
                try:
                    subprocess.run(["import", "-window", "root", os.path.join(self.out, "failure.png")],
                                   env=self.env, timeout=10)
                except (OSError, subprocess.SubprocessError):
                    pass
                break
        self.teardown()
        if failed:
            for name in ("program.stderr", "site.stderr", "webdriver.stderr"):
                path = os.path.join(self.logs, name)
                if os.path.exists(path) and os.path.getsize(path):
                    with open(path, encoding="utf-8", errors="replace") as text:
                        self.log(f"--- {name} (last lines)\n" + "".join(text.readlines()[-30:]))
            return 1
        self.log("all steps passed")
        return 0

    def teardown(self):
        if self.driver is not None:
            self.driver.close()
        if os.path.exists(os.path.join(self.site_dir, "requests.jsonl")):
            shutil.copy(os.path.join(self.site_dir, "requests.jsonl"), os.path.join(self.logs, "site-requests.jsonl"))
        if self.site is not None and self.site.stdin:
            self.site.stdin.close()
        self.procs.stop_all()
        # The web processes of a program ended early go after it; what is still here then has leaked.
        processes.left_after(10)


def main():
    arguments = parse_arguments()
    if not arguments.inner:
        return outer(arguments)
    # What the program leaves behind lands here, where the check after Quit finds it.
    processes.become_subreaper()
    return Run(arguments).run()


if __name__ == "__main__":
    sys.exit(main())
