"""A small W3C WebDriver client for WebKitWebDriver: sessions, elements, clicks, typing, scripts."""

import http.client
import json
import time

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecc"


class WebDriverError(Exception):
    pass


class Session:
    def __init__(self, port, capabilities, timeout=30):
        self.port = port
        deadline = time.monotonic() + timeout
        while True:
            try:
                answer = self._call("POST", "/session", {"capabilities": capabilities})
                break
            except (ConnectionError, OSError, WebDriverError) as error:
                if time.monotonic() > deadline:
                    raise WebDriverError(f"no WebDriver session: {error}") from error
                time.sleep(0.2)
        self.id = answer["sessionId"]
        self.capabilities = answer.get("capabilities", {})

    def _call(self, method, path, body=None, timeout=60):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            data = None if body is None else json.dumps(body).encode()
            headers = {"Content-Type": "application/json"} if data is not None else {}
            connection.request(method, path, body=data, headers=headers)
            response = connection.getresponse()
            answer = json.loads(response.read() or b"{}")
        finally:
            connection.close()
        value = answer.get("value")
        if response.status >= 400:
            message = value.get("message", "") if isinstance(value, dict) else value
            error = value.get("error", "") if isinstance(value, dict) else ""
            raise WebDriverError(f"{method} {path}: {response.status} {error}: {message}")
        return value

    def call(self, method, path, body=None, timeout=60):
        return self._call(method, f"/session/{self.id}{path}", body, timeout)

    def close(self):
        try:
            self._call("DELETE", f"/session/{self.id}", timeout=10)
        except (OSError, WebDriverError):
            pass

    def url(self):
        return self.call("GET", "/url")

    def script(self, source, *args):
        """Runs `source` as a function body in the page and answers its return value."""
        return self.call("POST", "/execute/sync", {"script": source, "args": list(args)})

    def async_script(self, source, *args):
        """Runs `source`, which calls arguments[arguments.length - 1] with its result."""
        return self.call("POST", "/execute/async", {"script": source, "args": list(args)})

    def find(self, css):
        found = self.call("POST", "/elements", {"using": "css selector", "value": css})
        if not isinstance(found, list) or any(not isinstance(item, dict) for item in found):
            raise WebDriverError(f"find {css}: unexpected answer {found!r}")
        return [Element(self, next(iter(item.values())) if ELEMENT_KEY not in item else item[ELEMENT_KEY]) for item in found]

    def wait_for(self, what, check, timeout=60, interval=0.1):
        """Polls `check` until it answers something true; answers that."""
        deadline = time.monotonic() + timeout
        last = None
        while True:
            try:
                last = check()
            except WebDriverError as error:
                last = error
            if last and not isinstance(last, WebDriverError):
                return last
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what} (last: {last!r})")
            time.sleep(interval)

    def wait_for_element(self, css, timeout=60):
        return self.wait_for(css, lambda: next(iter(e for e in self.find(css) if e.displayed()), None), timeout)

    def click(self, css, timeout=30):
        """Clicks the first shown element that matches, again when the page redrew it meanwhile."""
        def attempt():
            element = next(iter(e for e in self.find(css) if e.displayed()), None)
            if element is None:
                return False
            element.click()
            return True
        self.wait_for(f"a click on {css}", attempt, timeout)

    def text(self, css):
        """The visible text of the first element that matches, or None."""
        return self.script(
            "const e = document.querySelector(arguments[0]); return e && !e.hidden ? e.innerText : null;",
            css)


class Element:
    def __init__(self, session, element_id):
        self.session = session
        self.id = element_id

    def _call(self, method, path, body=None):
        return self.session.call(method, f"/element/{self.id}{path}", body)

    def click(self):
        self._call("POST", "/click", {})

    def clear(self):
        self._call("POST", "/clear", {})

    def type(self, text):
        self._call("POST", "/value", {"text": text})

    def text(self):
        return self._call("GET", "/text")

    def displayed(self):
        return self._call("GET", "/displayed")

    def enabled(self):
        return self._call("GET", "/enabled")

    def attribute(self, name):
        return self._call("GET", f"/attribute/{name}")

    def selected(self):
        return self._call("GET", "/selected")
