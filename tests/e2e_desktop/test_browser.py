#!/usr/bin/python3
"""The desktop's default web browser during the run: opens the one address it is given and follows
the redirects as a browser does, the sign-in's included, then ends. When BRONDAL_E2E_BROWSER_LOG names a file, each
page it lands on is appended to it as a JSON line {"opened", "landed", "status"}. Like many a real
browser it talks on its standard output and error (BROWSER_CHATTER), which must not reach the program's."""

import json
import os
import sys
import urllib.error
import urllib.request


BROWSER_CHATTER = "e2e browser: opening"


def main():
    address = sys.argv[1]
    for stream in (sys.stdout, sys.stderr):
        print(f"{BROWSER_CHATTER} {address}", file=stream, flush=True)
    request = urllib.request.Request(address, headers={"User-Agent": "Mozilla/5.0 (X11; Linux x86_64) e2e",
                                                       "Accept": "text/html"})
    try:
        with urllib.request.urlopen(request, timeout=30) as page:
            landed, status = page.geturl(), page.status
            page.read()
    except urllib.error.HTTPError as error:
        landed, status = error.geturl(), error.code
    except OSError as error:
        landed, status = str(error), 0
    if "BRONDAL_E2E_BROWSER_LOG" not in os.environ:
        return
    with open(os.environ["BRONDAL_E2E_BROWSER_LOG"], "a", encoding="utf-8") as log:
        log.write(json.dumps({"opened": address, "landed": landed, "status": status}) + "\n")


if __name__ == "__main__":
    main()
