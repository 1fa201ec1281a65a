#!/usr/bin/env python3
"""Plays a video in headless Chromium, driven through chromedriver's WebDriver interface, and
prints what the page saw: "played T of D at WxH" once more than a second has played, or why it
did not. Usage: play_in_chromium.py VIDEO [SECONDS]. Exit 0 when it played, 2 when this Chromium
cannot play the type at all, 1 otherwise."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

PAGE = """<!doctype html><html><body><video id="v" src="%s" muted playsinline></video>
<script>
const v = document.getElementById('v');
const type = 'video/mp4; codecs="avc1.640028, mp4a.40.2"';
window.seen = v.canPlayType(type) ? 'loading' : 'cannot play ' + type;
v.addEventListener('error', () => { window.seen = 'error ' + v.error.code + ' ' + v.error.message; });
v.addEventListener('timeupdate', () => {
  if (v.currentTime > 1) window.seen = 'played ' + v.currentTime.toFixed(2) + ' of ' +
      v.duration.toFixed(2) + ' at ' + v.videoWidth + 'x' + v.videoHeight;
});
v.play().catch(e => { window.seen = 'play failed: ' + e; });
</script></body></html>"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    video = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 3.0
    port = free_port()
    driver = subprocess.Popen(["chromedriver", "--port=%d" % port],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def call(method, path, body=None):
        request = urllib.request.Request(
            "http://127.0.0.1:%d%s" % (port, path), method=method,
            data=json.dumps(body).encode() if body is not None else None,
            headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=60) as reply:
            return json.load(reply)["value"]

    page = tempfile.NamedTemporaryFile("w", suffix=".html", dir=os.path.dirname(video),
                                       delete=False)
    try:
        page.write(PAGE % os.path.basename(video))
        page.close()
        for _ in range(100):
            try:
                call("GET", "/status")
                break
            except OSError:
                time.sleep(0.1)
        options = {"binary": "/usr/bin/chromium",
                   "args": ["--headless=new", "--no-sandbox", "--disable-gpu",
                            "--autoplay-policy=no-user-gesture-required",
                            "--allow-file-access-from-files"]}
        session = call("POST", "/session",
                       {"capabilities": {"alwaysMatch": {"goog:chromeOptions": options}}})
        sid = session["sessionId"]
        call("POST", "/session/%s/url" % sid, {"url": "file://" + page.name})
        seen = ""
        deadline = time.time() + seconds + 10
        while time.time() < deadline:
            seen = call("POST", "/session/%s/execute/sync" % sid,
                        {"script": "return window.seen", "args": []})
            if seen.startswith(("played", "error", "cannot", "play failed")):
                break
            time.sleep(0.2)
        call("DELETE", "/session/%s" % sid)
    finally:
        os.unlink(page.name)
        driver.terminate()
        driver.wait()
    print(seen)
    return 0 if seen.startswith("played") else 2 if seen.startswith("cannot") else 1


if __name__ == "__main__":
    sys.exit(main())
