#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The live page in headless Chromium while the station receives over UDP.

1. Every packet's update reaches the page, in order, after the snapshot it starts with.
2. At each completed frame the band the page drew matches the picture the station saved for
   that frame: PSNR at least 40 dB over the band's 96 lines.
3. Screenshots at a desktop's and a phone's size; on the phone nothing sticks out sideways.
4. The station is stopped and started again on the same address: the open page reconnects by
   itself, gets a fresh snapshot and draws the next frame as the station saved it.

usage: browser_view.py CLI SIGNAL_SENDER SCREENSHOT_DIR
Exit 0 when all holds, 1 on a fault, 77 when Chromium is not installed.
"""
import base64
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Browser  # noqa: E402
from png_band import band_psnr, read_png  # noqa: E402

CLI, SENDER, SHOTS = sys.argv[1:4]
SPEED = 4            # times real time
SIGNAL_SECONDS = 22  # two whole frames after the receiver's start
LEAST_PSNR_DB = 40

# Watches the page's push channel from outside the page's own code: every message's packet
# number and flags, and at each completed frame a copy of the band canvas ("band", 257 x 96)
# as the page's own handler left it. The page's handler is wrapped, so the copy is taken in the
# same task that drew the frame, before any later message can draw over it.
HOOK = """
(() => {
  const seen = { opened: 0, messages: [], bands: [] };
  window.__seen = seen;
  const grabBand = (packet) => {
    const canvas = document.getElementById('band');
    if (!canvas || canvas.width !== 257 || canvas.height !== 96) {
      seen.bands.push({ packet, missing: true });
      return;
    }
    const pixels = canvas.getContext('2d').getImageData(0, 0, 257, 96).data;
    let text = '';
    for (let i = 0; i < pixels.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, pixels.subarray(i, i + 0x8000));
    }
    seen.bands.push({ packet, rgba: btoa(text) });
  };
  const handled = (event) => {
    if (!(event.data instanceof ArrayBuffer)) {
      seen.messages.push([-1, 0, seen.opened]);
      return;
    }
    const view = new DataView(event.data);
    const flags = view.getUint8(1);
    const packet = Number(view.getBigInt64(8, true));
    seen.messages.push([packet, flags, seen.opened]);
    if (flags & 2) grabBand(packet);
  };
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      super.addEventListener('open', () => { seen.opened += 1; });
    }
    get onmessage() { return super.onmessage; }
    set onmessage(handler) {
      super.onmessage = (event) => { handler.call(this, event); handled(event); };
    }
    addEventListener(type, handler, ...rest) {
      if (type !== 'message') return super.addEventListener(type, handler, ...rest);
      return super.addEventListener(
        type, (event) => { handler.call(this, event); handled(event); }, ...rest);
    }
  };
})();
"""

SNAPSHOT = 16
faults = []


def check(ok, text):
    print(f"{'ok  ' if ok else 'FAIL'} {text}", flush=True)
    if not ok:
        faults.append(text)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Station:
    def __init__(self, work, name, http_port):
        self.gallery = os.path.join(work, name)
        self.log_path = os.path.join(work, f"{name}.log")
        self.log = open(self.log_path, "w", encoding="utf-8")
        self.process = subprocess.Popen(
            [CLI, "receive", "--udp", "0", "--rate", "8000", "--http", f"127.0.0.1:{http_port}",
             "--gallery", self.gallery],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self.udp_port = None
        deadline = time.monotonic() + 60
        while self.udp_port is None:
            with open(self.log_path, encoding="utf-8") as lines:
                text = lines.read()
            if "listening to UDP 127.0.0.1:" in text and "live view at" in text:
                self.udp_port = int(text.split("listening to UDP 127.0.0.1:")[1].split(",")[0])
            elif self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"the station did not start: {text}")
            else:
                time.sleep(0.05)

    def send(self):
        sent = subprocess.run([SENDER, str(self.udp_port), str(SIGNAL_SECONDS), str(SPEED)],
                              check=True, capture_output=True, text=True)
        return int(sent.stdout.split()[0])

    def frames(self):
        if not os.path.isdir(self.gallery):
            return []
        return sorted(f for f in os.listdir(self.gallery)
                      if f.startswith("tarnview-") and f.endswith(".png"))

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=30)
        self.log.close()
        return status


def messages_since(page, opened):
    return [m for m in page.evaluate("window.__seen.messages") if m[2] == opened]


def check_updates(page, opened, packets, when):
    """Every packet's update after the connection's snapshot, in order."""
    messages = messages_since(page, opened)
    numbers = [m[0] for m in messages]
    in_order = all(b == a + 1 for a, b in zip(numbers, numbers[1:]))
    check(bool(messages) and messages[0][1] & SNAPSHOT and in_order
          and len(messages) - 1 + 2 >= packets,
          f"{when}: {len(messages) - 1} updates after the snapshot for {packets} packets sent, "
          f"{'in order' if in_order else 'NOT in order'}")


def check_bands(page, station, first_band, when):
    """Each band grabbed at a completed frame against the picture the station saved for it."""
    bands = page.evaluate("window.__seen.bands")[first_band:]
    frames = station.frames()
    check(len(bands) >= 1 and len(bands) == len(frames),
          f"{when}: {len(bands)} frames completed on the page, {len(frames)} saved")
    for band, name in zip(bands, frames):
        if band.get("missing"):
            check(False, f"{when}: the page has no band canvas of 257 x 96")
            continue
        _, _, rows = read_png(os.path.join(station.gallery, name))
        # A blank page against a blank frame would match too; the saved frame must hold the
        # picture's colours.
        check(max(rows[96]) - min(rows[96]) > 64, f"{when}: {name} holds a picture")
        psnr = band_psnr(base64.b64decode(band["rgba"]), 257, rows)
        check(psnr >= LEAST_PSNR_DB,
              f"{when}: the band at packet {band['packet']} against {name}: PSNR "
              f"{'identical' if psnr == float('inf') else f'{psnr:.1f} dB'}")
    return len(page.evaluate("window.__seen.bands"))


def main():
    executable = next((shutil.which(c) for c in ("chromium", "chromium-browser", "google-chrome")
                       if shutil.which(c)), None)
    if executable is None:
        print("SKIP: chromium is not installed (scripts/install-deps installs it)")
        return 77
    work = tempfile.mkdtemp(prefix="tarnview-live-browser.")
    browser = station = None
    try:
        http_port = free_port()
        station = Station(work, "first", http_port)
        browser = Browser(executable, work, open(os.path.join(work, "browser.log"), "w"))
        page = browser.page
        page.call("Page.enable")
        page.call("Page.addScriptToEvaluateOnNewDocument", source=HOOK)
        page.call("Emulation.setDeviceMetricsOverride", width=1100, height=900,
                  deviceScaleFactor=1, mobile=False)
        page.call("Page.navigate", url=f"http://127.0.0.1:{http_port}/")
        check(page.wait_for("window.__seen && window.__seen.messages.length > 0", 30),
              "the page opened the push channel and got its snapshot")

        packets = station.send()
        page.wait_for(f"window.__seen.bands.length >= {len(station.frames()) or 1}", 10)
        time.sleep(0.5)
        check_updates(page, 1, packets, "first station")
        bands_seen = check_bands(page, station, 0, "first station")

        page.screenshot(os.path.join(SHOTS, "live-page.png"), 1100, 700, False)
        page.screenshot(os.path.join(SHOTS, "live-phone.png"), 390, 844, True)
        overflow = page.evaluate("document.documentElement.scrollWidth - window.innerWidth")
        check(overflow <= 0, f"on a phone's screen the page is {overflow} px wider than the screen")
        page.call("Emulation.setDeviceMetricsOverride", width=1100, height=900,
                  deviceScaleFactor=1, mobile=False)

        check(station.stop() == 0, "the first station ended with status 0 on SIGTERM")
        check(page.wait_for("document.body.dataset.state === 'waiting'", 10),
              "with the station gone the page says it is waiting")
        station = Station(work, "second", http_port)
        check(page.wait_for("window.__seen.opened >= 2 && window.__seen.messages.some("
                            "(m) => m[2] === 2) && document.body.dataset.state === 'live'", 40),
              "after the restart the page reconnected by itself, got a snapshot and says live")
        packets = station.send()
        page.wait_for(f"window.__seen.bands.length >= {bands_seen + len(station.frames())}", 10)
        time.sleep(0.5)
        check_updates(page, 2, packets, "after the restart")
        check_bands(page, station, bands_seen, "after the restart")
        check(station.stop() == 0, "the second station ended with status 0 on SIGTERM")
        station = None
    except Exception as error:  # a failure of the harness is a failure of the test
        check(False, f"{type(error).__name__}: {error}")
    finally:
        if browser:
            browser.close()
        if station:
            station.process.kill()
            station.process.wait()
        for name in ("first.log", "second.log"):
            path = os.path.join(work, name)
            if faults and os.path.exists(path):
                with open(path, encoding="utf-8") as log:
                    print(f"--- {name}\n{log.read()[-2000:]}")
        shutil.rmtree(work, ignore_errors=True)
    if faults:
        return 1
    print("PASS: every update reached the page, its band matched every saved frame, and it "
          "reconnected by itself after a restart")
    return 0


if __name__ == "__main__":
    sys.exit(main())
