#!/usr/bin/python3
"""The page in a real browser: headless chromium, driven over its DevTools
pipe (no network port of its own), loads the page from `varnel serve` on a
free loopback port, fills the APC form from the schema with the first APC
example, groups it and checks the HRG shown; then checks what "next record"
carries over. Screenshots go to --artefacts.

Exit status: 0 passed, 1 failed, 77 skipped (no chromium)."""

import argparse
import base64
import csv
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

CHROMIUM = "/usr/bin/chromium"
SKIP = 77


class Browser:
    """Chromium with its DevTools protocol on file descriptors 3 and 4:
    JSON messages, each ended by a NUL byte."""

    def __init__(self, profile):
        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()

        def wire():
            # Move both ends out of the way first: a pipe may already sit on 3 or 4.
            a, b = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--remote-debugging-pipe", "--hide-scrollbars",
                 "--no-proxy-server"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        # The pipes are not inherited (Python's default); only their copies
        # on 3 and 4, made in the child, are.
        self.process = subprocess.Popen([CHROMIUM] + flags + ["about:blank"], preexec_fn=wire, close_fds=False,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.out = os.fdopen(to_browser_w, "wb", buffering=0)
        self.inp = os.fdopen(from_browser_r, "rb", buffering=0)
        self.pending = b""
        self.next_id = 0
        self.session = None

    def _read_message(self):
        while b"\0" not in self.pending:
            chunk = self.inp.read(65536)
            if not chunk:
                raise RuntimeError("the browser closed its DevTools pipe")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        self.out.write(json.dumps(message).encode() + b"\0")
        while True:
            reply = self._read_message()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                return reply.get("result", {})

    def open(self, url):
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = self.call("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True},
                             session=False)
        self.session = attached["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": 1200, "height": 1400, "deviceScaleFactor": 1, "mobile": False})
        self.call("Page.navigate", {"url": url})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "awaitPromise": True, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError("page script failed: " + json.dumps(result["exceptionDetails"])[:800])
        return result["result"].get("value")

    def wait_for(self, expression, what, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.1)
        raise AssertionError("timed out waiting for " + what)

    def screenshot(self, path):
        shot = self.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))

    def close(self):
        try:
            self.call("Browser.close", session=False)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def start_server(varnel, data):
    server = subprocess.Popen([varnel, "serve", "--data", data, "--listen", "127.0.0.1:0", "--jobs", "2"],
                              stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    line = server.stderr.readline()
    match = re.search(r"listening on (http://127\.0\.0\.1:\d+/)", line)
    if not match:
        server.kill()
        raise RuntimeError("varnel serve did not start: " + line)
    return server, match.group(1)


# Sets a field as a user would: types into it, so that the page's own input
# handling (upper case) runs. Lists get as many inputs as they have items.
FILL = r"""
(async (mode, spell, episode) => {
  const fire = (input, value) => { input.value = value; input.dispatchEvent(new Event("input", {bubbles: true})); };
  const select = document.getElementById("mode");
  select.value = mode;
  select.dispatchEvent(new Event("change"));
  fire(document.querySelector("#spell-fields [data-field=Id]"), spell);
  for (const [name, value] of Object.entries(episode)) {
    if (Array.isArray(value)) {
      const items = () => document.querySelectorAll(`#record-fields [data-list-item="${name}"]`);
      if (!items().length && !value.length) continue;
      while (items().length < value.length) document.querySelector(`#record-fields [data-add="${name}"]`).click();
      value.forEach((v, i) => fire(items()[i], v));
    } else {
      const input = document.querySelector(`#record-fields [data-field="${name}"]`);
      if (!input) throw new Error("the form has no field " + name);
      fire(input, value);
    }
  }
  return true;
})
"""


def field_state(browser):
    return browser.evaluate(r"""(() => {
      const out = {};
      for (const input of document.querySelectorAll("#record-fields [data-field]")) out[input.dataset.field] = input.value;
      for (const list of document.querySelectorAll("#record-fields [data-list]")) {
        out[list.dataset.list] = [...list.querySelectorAll("[data-list-item]")].map((i) => i.value);
      }
      out.required = [...document.querySelectorAll("#record-fields .field")]
        .filter((f) => f.querySelector(".req")).map((f) => f.querySelector("label").firstChild.textContent);
      return out;
    })()""")


def write_extract(args, path):
    """An extract of four spells: the first APC example twice (as B1 and
    B2), the third once (B3) and the eighth, which does not group (B4); the
    expected HRGs are those of their expected replies."""
    with open(os.path.join(args.examples, "apc.jsonl")) as f:
        requests = [json.loads(line) for line in f if line.strip()]
    with open(os.path.join(args.examples, "apc.expected.jsonl")) as f:
        replies = [json.loads(line) for line in f if line.strip()]
    picked = [("B1", 0), ("B2", 0), ("B3", 2), ("B4", 7)]
    rows, columns = [], ["Spell.Id"]
    for spell, index in picked:
        for episode in requests[index]["Spell"]["Episodes"]:
            row = {"Spell.Id": spell}
            for name, value in episode.items():
                if isinstance(value, list):
                    for n, code in enumerate(value, 1):
                        row["%s_%d" % (name, n)] = code
                else:
                    row[name] = value
            columns += [c for c in row if c not in columns]
            rows.append(row)
    with open(path, "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=columns)
        writer.writeheader()
        writer.writerows(rows)
    counts = {}
    for _, index in picked:
        counts[replies[index]["HRG"]] = counts.get(replies[index]["HRG"], 0) + 1
    return counts


def check_batch(browser, args, failures):
    path = os.path.join(args.artefacts, "extract.csv")
    expected = write_extract(args, path)
    browser.evaluate("document.getElementById('batch-mode').value = 'APC', true")
    root = browser.call("DOM.getDocument", {"depth": 0})["root"]["nodeId"]
    node = browser.call("DOM.querySelector", {"nodeId": root, "selector": "#batch-file"})["nodeId"]
    browser.call("DOM.setFileInputFiles", {"files": [os.path.abspath(path)], "nodeId": node})
    browser.wait_for("!document.getElementById('batch-result').hidden", "the batch summary")
    # The HRG chart's texts come in label, count pairs.
    texts = browser.evaluate("[...document.querySelectorAll('#chart-hrg svg text')].map((t) => t.firstChild.textContent)")
    shown = dict(zip(texts[0::2], (int(t) for t in texts[1::2])))
    check(shown == expected, "HRG chart %r, expected %r" % (shown, expected), failures)
    bars = browser.evaluate("document.querySelectorAll('#chart-hrg svg rect').length")
    check(bars == len(expected), "one bar per HRG: %r" % bars, failures)
    failed = browser.evaluate("document.querySelectorAll('#chart-failed svg rect').length")
    check(failed >= 1, "the failed record's reason is drawn", failures)
    links = browser.evaluate("[...document.querySelectorAll('#downloads a')].map((a) => a.download)")
    check(links == ["spells.csv", "records.csv", "unbundled.csv", "errors.csv", "summary.json"],
          "download links " + str(links), failures)
    browser.screenshot(os.path.join(args.artefacts, "batch.png"))


def check(condition, message, failures):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def run(args):
    with open(os.path.join(args.examples, "apc.jsonl")) as f:
        first = json.loads(f.readline())
    with open(os.path.join(args.examples, "apc.expected.jsonl")) as f:
        expected = json.loads(f.readline())
    os.makedirs(args.artefacts, exist_ok=True)
    failures = []
    server, url = start_server(args.varnel, args.data)
    profile = tempfile.mkdtemp(prefix="vn-chromium-")
    browser = None
    try:
        browser = Browser(profile)
        browser.open(url)
        browser.wait_for("document.body && document.body.dataset.ready === 'true'", "the page to load its schema")

        # The APC form before anything is typed: defaults and required marks
        # as the schema gives them.
        browser.evaluate("(() => { const s = document.getElementById('mode'); s.value = 'APC';"
                         " s.dispatchEvent(new Event('change')); return true; })()")
        blank = field_state(browser)
        check(blank.get("PROCODET") == "XXX", "PROCODET defaults to XXX: " + str(blank.get("PROCODET")), failures)
        check(blank.get("Age") == "25", "Age defaults to 25", failures)
        check(blank.get("CRITICALCAREDAYS") == "0", "CRITICALCAREDAYS defaults to 0", failures)
        check(blank.get("Diagnosis") == [""], "Diagnosis starts with one empty input", failures)
        for name in ("PROCODET", "Age", "SEX", "Diagnosis", "EpiDur"):
            check(name in blank["required"], name + " is marked required", failures)
        for name in ("NEOCARE", "Procedure", "CRITICALCAREDAYS"):
            check(name not in blank["required"], name + " is not marked required", failures)

        # The first APC example, typed in; its codes in lower case, which the
        # form must turn to upper case where the schema says so.
        episode = dict(first["Spell"]["Episodes"][0])
        episode["Diagnosis"] = [code.lower() for code in episode["Diagnosis"]]
        browser.evaluate(FILL + "(%s, %s, %s)" % (json.dumps("APC"), json.dumps(first["Spell"]["Id"]),
                                                  json.dumps(episode)))
        typed = field_state(browser)
        check(typed.get("Diagnosis") == first["Spell"]["Episodes"][0]["Diagnosis"],
              "Diagnosis upper-cased: " + str(typed.get("Diagnosis")), failures)
        browser.evaluate("document.getElementById('group-button').click(), true")
        browser.wait_for("!!document.querySelector('#result [data-outcome=Spell] [data-out=HRG]')", "the result")
        shown = browser.evaluate("document.querySelector('#result [data-outcome=Spell] [data-out=HRG]').textContent")
        check(shown == expected["HRG"], "spell HRG shown %r, expected %r" % (shown, expected["HRG"]), failures)
        record = browser.evaluate(
            "document.querySelector('#result [data-outcome=\"Record 1\"] [data-out=HRG]').textContent")
        check(record == expected["Episodes"][0]["HRG"], "record HRG shown " + str(record), failures)
        flag = browser.evaluate(
            "document.querySelector('#result [data-outcome=Spell] [data-out=GroupingMethodFlag]').textContent")
        check(flag == expected["GroupingMethodFlag"], "flag shown " + str(flag), failures)
        browser.screenshot(os.path.join(args.artefacts, "form.png"))

        # The "why" panel: the steps of grouping, facts naming their table file and row.
        if not browser.evaluate("!!(state.health && state.health.Explain)"):
            print("note: this build has no explanations; the why panel is not checked")
        else:
            browser.wait_for("!!document.querySelector('#why .source')", "the explanation")
            sources = browser.evaluate("[...document.querySelectorAll('#why .source')].map((s) => s.textContent)")
            check(any(re.search(r"\.csv\.enc row \d+", text) for text in sources),
                  "the explanation names table rows", failures)
            decided = browser.evaluate("document.getElementById('why').textContent.includes(%s)"
                                       % json.dumps(expected["HRG"]))
            check(decided, "the explanation mentions " + expected["HRG"], failures)
            browser.evaluate("document.getElementById('why-card').scrollIntoView(), true")
            browser.screenshot(os.path.join(args.artefacts, "why.png"))

        # Next record: carried-over fields kept (Diagnosis up to its limit of
        # one), the others back to their defaults or empty.
        browser.evaluate("document.getElementById('next-record').click(), true")
        carried = field_state(browser)
        source = first["Spell"]["Episodes"][0]
        check(carried.get("Age") == source["Age"], "Age carried over", failures)
        check(carried.get("MAINSPEF") == source["MAINSPEF"], "MAINSPEF carried over", failures)
        check(carried.get("Diagnosis") == source["Diagnosis"][:1], "only the first Diagnosis carried over: "
              + str(carried.get("Diagnosis")), failures)
        check(carried.get("Procedure") == [""], "Procedure not carried over", failures)
        check(carried.get("CRITICALCAREDAYS") == "0", "CRITICALCAREDAYS back to its default", failures)
        check(carried.get("Id") == "02", "the next record is numbered 02: " + str(carried.get("Id")), failures)
        browser.screenshot(os.path.join(args.artefacts, "next-record.png"))

        # Every mode's form has one input group per schema field.
        direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))  # loopback, never a proxy
        schema = json.load(direct.open(url + "schema", timeout=10))
        for mode in schema["SpellEpisode"]["Modes"]:
            counts = browser.evaluate(
                "(() => { const s = document.getElementById('mode'); s.value = %s; s.dispatchEvent(new Event('change'));"
                " return [document.querySelectorAll('#spell-fields .field').length,"
                " document.querySelectorAll('#record-fields .field').length]; })()" % json.dumps(mode["Name"]))
            check(counts == [len(mode["InputSpellFields"]), len(mode["InputEpisodeFields"])],
                  "%s form has %r field groups" % (mode["Name"], counts), failures)

        # Neonatal care: the day's date and the age in days step on by one in
        # the next record; the care unit function is carried over.
        browser.evaluate("(() => { const s = document.getElementById('mode'); s.value = 'NCC';"
                         " s.dispatchEvent(new Event('change'));"
                         " const f = document.querySelector('#record-fields [data-field=CCDate]'); f.value = '20210228';"
                         " f.dispatchEvent(new Event('input', {bubbles: true}));"
                         " document.getElementById('next-record').click(); return true; })()")
        neonatal = field_state(browser)
        check(neonatal.get("CCDate") == "20210301", "CCDate steps to the next day: " + str(neonatal.get("CCDate")),
              failures)
        check(neonatal.get("Age_days") == "1", "Age_days steps on by one: " + str(neonatal.get("Age_days")), failures)
        check(neonatal.get("NCC_CCUF") == "13", "NCC_CCUF carried over", failures)
        check(neonatal.get("GestLen") == "40", "GestLen carried over", failures)

        batch = browser.evaluate("!document.getElementById('batch-on').hidden")
        if not batch:
            print("note: this build has no batch grouping; the batch charts are not checked")
        else:
            check_batch(browser, args, failures)
    finally:
        if browser:
            browser.close()
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(profile, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("page checks passed; screenshots in " + args.artefacts)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--varnel", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()
    if not os.access(CHROMIUM, os.X_OK):
        print("SKIPPED: %s is not installed (Debian package chromium); the page was not tested" % CHROMIUM)
        return SKIP
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
