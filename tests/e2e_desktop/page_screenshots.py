#!/usr/bin/python3
"""Screenshots of the page's main states in the program's own WebKitGTK view, at the smallest window the
program allows (480 x 480) and at its default size (760 x 700), for a person to look at.

It runs on the desktop of run_desktop_e2e.py (its own bus, keyring, display, window manager, fake site and
game install, plus a second install of the same account on drive D:), and writes the pictures, cut to the
window, and a line per picture of what the page measured (buttons whose label wraps, horizontal overflow)
to the output folder. Texts longer than the fake site's are put into the page's own markup, and the
running upload is drawn as the page draws it, since the fake site answers too fast to catch it.

Run it with `cmake --build --preset ci --target page_screenshots`; the pictures land in
build/ci/tests/e2e_desktop/page-screenshots/.
"""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import run_desktop_e2e as e2e  # noqa: E402
import x11  # noqa: E402
from processes import wait_until  # noqa: E402

SIZES = ((760, 700), (480, 480))
NOTES = ("Faster uploads for large guilds.\nFixes:\n- the tray icon on dark panels\n- long paths such as "
         "C:\\Users\\Thrallmorganfield\\AppData\\Local\\World-of-Warcraft-Classic-Era-Installation")
LONG_BATTLETAG = "Thrallmorganf#123456"
LONG_ERROR = ("Couldn't read C:\\Users\\Thrallmorganfield\\AppData\\Local\\World-of-Warcraft-Classic-Era-"
              "Installation\\_classic_era_\\WTF\\Account\\ACME#1\\SavedVariables\\Brondal_Stats.lua")

# What the page measures of itself: buttons whose label runs over two lines, and how far it is wider
# than its window.
MEASURE = """
const lines = (element) => {
  const range = document.createRange();
  range.selectNodeContents(element);
  return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
};
return {
  overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
  wrapped: [...document.querySelectorAll('button:not(.char-toggle)')]
    .filter((b) => b.getClientRects().length > 0 && lines(b) > 1).map((b) => b.innerText),
};
"""

# The texts the fake site cannot give: a long BattleTag with the site unreachable, a long path in an error.
LONG_TEXTS = """
const who = document.querySelector('#account > span');
if (who) who.textContent = arguments[0] + ' (site unreachable)';
const message = document.getElementById('message');
message.className = 'bad';
message.textContent = arguments[1];
message.hidden = false;
"""

# The first group as the page draws it while its upload runs.
RUNNING = """
const group = document.querySelector('#files .file');
const button = group.querySelector('[data-upload]');
button.className = 'busy';
button.disabled = true;
button.textContent = 'Uploading…';
group.setAttribute('aria-busy', 'true');
for (const box of group.querySelectorAll('input')) box.disabled = true;
"""


class Shots(e2e.Run):
    def second_install(self):
        """The same account in an old copy of the game on drive D: of the same prefix."""
        prefix = self.env["WINEPREFIX"]
        os.makedirs(os.path.join(prefix, "drive_d"))
        os.symlink("../drive_d", os.path.join(prefix, "dosdevices", "d:"))
        subprocess.run([self.args.site, "game-tree", os.path.join(prefix, "drive_d", "World of Warcraft")], check=True)

    def long_notes(self):
        path = os.path.join(self.site_dir, "update", "latest.json")
        with open(path, encoding="utf-8") as manifest:
            offer = json.load(manifest)
        offer["notes"] = NOTES
        with open(path, "w", encoding="utf-8") as manifest:
            json.dump(offer, manifest)

    def resize(self, width, height):
        window = self.window_shown()[0]
        subprocess.run(["xdotool", "windowsize", str(window), str(width), str(height)], check=True, env=self.env)
        wait_until(f"the window at {width} x {height}",
                   lambda: x11.window_geometry(window)[2:] == (width, height), 10)
        self.driver.wait_for("the page laid out anew", lambda: self.driver.script(
            "return document.documentElement.clientWidth;") == width, 10)

    def painted(self, scroll):
        """Scrolls the page and waits for the web view to have drawn two frames since."""
        self.driver.async_script(
            "window.scrollTo(0, arguments[0] ? document.getElementById('files').getBoundingClientRect().top"
            " + window.scrollY - 8 : 0);"
            "requestAnimationFrame(() => requestAnimationFrame(arguments[arguments.length - 1]));", scroll)

    def shoot(self, state):
        window = self.window_shown()[0]
        for width, height in SIZES:
            self.resize(width, height)
            for part in ("top", "list"):
                self.painted(part == "list")
                path = os.path.join(self.out, f"{state}-{width}x{height}-{part}.png")
                x11.screenshot(path, window)
                info = subprocess.run(["xwininfo", "-id", str(window)], check=True, capture_output=True, text=True,
                                      env=self.env).stdout
                values = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
                x, y = values["Absolute upper-left X"], values["Absolute upper-left Y"]
                subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "+repage", path], check=True)
            measured = self.driver.script(MEASURE)
            self.log(f"{state} at {width} x {height}: {json.dumps(measured)}")
            with open(os.path.join(self.out, "measured.jsonl"), "a", encoding="utf-8") as out:
                out.write(json.dumps({"state": state, "size": [width, height], **measured}) + "\n")

    def states(self):
        self.launch([])
        wait_until("the window", self.window_shown, 60)
        self.connect_page()
        self.driver.wait_for("two installs of each account", lambda: len(self.driver.find("#files .install")) == 4)
        self.driver.wait_for("the update banner", lambda: "is available." in (self.driver.text("#update") or ""))
        self.shoot("signed-out")
        self.point_at_site()
        self.driver.click("#sign-in-button")
        self.wait_message("the sign-in", r"^Signed in as ")
        self.driver.wait_for("the Upload buttons", lambda: any(b.enabled() for b in self.driver.find("[data-upload]")))
        self.driver.click(".char-toggle")
        self.driver.script("document.getElementById('advanced').click();")
        self.shoot("signed-in")
        self.driver.script(RUNNING)
        self.shoot("uploading")
        self.driver.script(LONG_TEXTS, LONG_BATTLETAG, LONG_ERROR)
        self.shoot("long-texts")

    def run(self):
        try:
            self.start_display()
            self.start_keyring()
            self.start_fakes()
            self.register_browser()
            self.start_site()
            self.make_game_tree()
            self.second_install()
            self.install_program()
            self.offer_update()
            self.long_notes()
            self.states()
            code = 0
        except Exception as error:  # noqa: BLE001 - reported, then the desktop is taken down
            self.log(f"FAIL: {error!r}")
            if self.driver is not None:
                self.log(f"the list read: {self.driver.text('#files')!r}")
            code = 1
        self.teardown()
        return code


def main():
    arguments = e2e.parse_arguments()
    if not arguments.inner:
        # The e2e run's outer half makes the home and the session bus, then starts its inner half: this file.
        e2e.__file__ = os.path.abspath(__file__)
        return e2e.outer(arguments)
    e2e.processes.become_subreaper()
    return Shots(arguments).run()


if __name__ == "__main__":
    sys.exit(main())
