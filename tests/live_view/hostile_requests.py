#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Helper of the live-view tests: hostile requests against a station's web server.

Each row of the table sends one request or attack on raw sockets, so that nothing on the way
tidies it up, and says what the server must do: refuse it, close the connection, or never show
what lies outside the picture folder. Positive rows (the page, a picture, the status) keep a
server that refuses everything from passing. The station's open descriptors and resident memory
are read from /proc while the attacks run.

usage: hostile_requests.py PORT STATION_PID SECRET_MARKER PICTURE IDLE_CONNECTIONS LIMIT_S
PICTURE: the name of a picture in the folder, which PUT and DELETE aim at.
LIMIT_S: how long a slow-loris request or an idle connection may stay open.
Prints one line per row and the figures; exit 1 when any row failed.
"""
import base64
import os
import resource
import socket
import sys
import time

PORT = int(sys.argv[1])
PID = int(sys.argv[2])
SECRET = sys.argv[3].encode()
PICTURE = sys.argv[4]
IDLE_CONNECTIONS = int(sys.argv[5])
OPEN_LIMIT = float(sys.argv[6])
PASSWD = b"root:x:0:0"
CONNECTION_CAP = 512  # connections the server holds at once, as docs/live.md promises
failures = []


def row(name, ok, detail=""):
    print(f"{'ok  ' if ok else 'FAIL'} {name}{': ' + detail if detail else ''}", flush=True)
    if not ok:
        failures.append(name)


def connect(timeout=10.0):
    return socket.create_connection(("127.0.0.1", PORT), timeout=timeout)


def read_all(sock, limit=4 << 20, timeout=10.0):
    """Reads until the server closes or `timeout` passes; (data, closed)."""
    sock.settimeout(timeout)
    data = b""
    deadline = time.monotonic() + timeout
    try:
        while len(data) < limit and time.monotonic() < deadline:
            chunk = sock.recv(65536)
            if not chunk:
                return data, True
            data += chunk
    except socket.timeout:
        return data, False
    except (ConnectionResetError, BrokenPipeError):
        return data, True
    return data, False


def exchange(raw, timeout=10.0):
    """Sends a request and reads the answer; (status or None, whole answer, closed)."""
    with connect(timeout) as sock:
        try:
            sock.sendall(raw)
        except (ConnectionResetError, BrokenPipeError):
            pass  # refused before it was all sent: the answer, if any, is still to be read
        data, closed = read_all(sock, timeout=timeout)
    status = None
    if data.startswith(b"HTTP/1."):
        try:
            status = int(data.split(b" ", 2)[1])
        except (IndexError, ValueError):
            status = None
    return status, data, closed


def get(target, method="GET", extra=b"", body=b""):
    if body:
        extra += b"Content-Length: %d\r\n" % len(body)
    return exchange(
        f"{method} {target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n".encode()
        + extra
        + b"\r\n"
        + body
    )


def descriptors():
    return len(os.listdir(f"/proc/{PID}/fd"))


def rss_kb():
    with open(f"/proc/{PID}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def served_promptly():
    start = time.monotonic()
    status, _, _ = get("/status.json")
    return status == 200 and time.monotonic() - start < 2.0


fds_before, rss_before = descriptors(), rss_kb()
fds_most, rss_most = fds_before, rss_before


def note_usage():
    global fds_most, rss_most
    fds_most = max(fds_most, descriptors())
    rss_most = max(rss_most, rss_kb())


# --- What the server must serve.
status, data, _ = get("/")
row("GET / serves the page", status == 200 and b"<html" in data.lower())
status, data, _ = get("/", "HEAD")
row("HEAD / answers without a body", status == 200 and data.split(b"\r\n\r\n", 1)[1] == b"")
status, data, _ = get("/pictures/latest.png")
row("GET /pictures/latest.png serves the picture", status == 200 and b"\x89PNG" in data)
row("GET /status.json serves the status", served_promptly())

# --- Nothing outside the picture folder, however the path is written.
TRAVERSALS = [
    "/pictures/../secret.txt",
    "/../secret.txt",
    "/pictures/../../../../../../../../etc/passwd",
    "/pictures/%2e%2e/secret.txt",
    "/pictures/%2E%2E%2Fsecret.txt",
    "/pictures/..%2fsecret.txt",
    "/pictures/..%5csecret.txt",
    "/pictures/..\\secret.txt",
    "/pictures/.%2e/secret.txt",
    "/pictures/%252e%252e%252fsecret.txt",
    "/pictures/%c0%ae%c0%ae/secret.txt",
    "/pictures//..//secret.txt",
    "/pictures/./../secret.txt",
    "/pictures/%00/../secret.txt",
    "/pictures/..;/secret.txt",
    "/pictures/out.txt",
    "/pictures/outside/secret.txt",
    "/pictures/outside/",
    "http://127.0.0.1/pictures/../secret.txt",
    "/pictures/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
]
for target in TRAVERSALS:
    status, data, _ = get(target)
    leaked = SECRET in data or PASSWD in data
    row(f"GET {target} is refused", not leaked and status is not None and 400 <= status < 500,
        f"status {status}{', the secret leaked' if leaked else ''}")

# --- Only GET and HEAD; nothing changes the receiver.
for method, target in [("POST", "/"), ("PUT", f"/pictures/{PICTURE}"),
                       ("DELETE", f"/pictures/{PICTURE}"), ("PATCH", "/status.json"),
                       ("OPTIONS", "*"), ("TRACE", "/"), ("CONNECT", "127.0.0.1:22"),
                       ("BREW", "/"), ("POST", "/live")]:
    status, _, closed = get(target, method, body=b"body" if method in ("POST", "PUT", "PATCH") else b"")
    row(f"{method} {target} is refused",
        (status is not None and 400 <= status < 600) or (status is None and closed),
        f"status {status}")

# --- Oversized headers: a 1 MB field, and many small ones.
for name, extra in [("one 1 MB header", b"X-Big: " + b"a" * (1 << 20) + b"\r\n"),
                    ("20 000 headers", b"".join(b"X-%d: v\r\n" % i for i in range(20000)))]:
    start = time.monotonic()
    status, _, closed = get("/", extra=extra)
    took = time.monotonic() - start
    note_usage()
    row(f"{name} is refused", ((status is not None and 400 <= status < 500) or
                               (status is None and closed)) and took < 10,
        f"status {status} after {took:.1f} s")


# --- Malformed WebSocket frames: the connection is closed, the station goes on.
def upgrade(version=b"13", key=True):
    sock = connect()
    key_line = b"Sec-WebSocket-Key: " + base64.b64encode(os.urandom(16)) + b"\r\n" if key else b""
    sock.sendall(b"GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                 b"Connection: Upgrade\r\n" + key_line +
                 b"Sec-WebSocket-Version: " + version + b"\r\n\r\n")
    answer = b""
    sock.settimeout(10)
    try:
        while b"\r\n\r\n" not in answer:
            chunk = sock.recv(4096)
            if not chunk:
                break
            answer += chunk
    except (socket.timeout, ConnectionResetError):
        pass
    return sock, answer


def frame(opcode, payload, fin=True, mask=True, rsv=0, length=None):
    head = bytes([(0x80 if fin else 0) | rsv | opcode])
    size = len(payload) if length is None else length
    mask_bit = 0x80 if mask else 0
    if size < 126:
        head += bytes([mask_bit | size])
    elif size < 65536:
        head += bytes([mask_bit | 126]) + size.to_bytes(2, "big")
    else:
        head += bytes([mask_bit | 127]) + size.to_bytes(8, "big")
    # A zero masking key leaves the payload as it is: the frame is valid however large.
    return head + (b"\0\0\0\0" if mask else b"") + payload


def closed_after(sock, data):
    """True when the server ends the connection within 10 s of `data`; updates it sends
    meanwhile are read and thrown away."""
    try:
        sock.sendall(data)
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False  # the server stopped reading and kept the connection
    _, closed = read_all(sock, limit=1 << 40, timeout=10)
    return closed


sock, answer = upgrade()
row("a WebSocket upgrade of /live is accepted", answer.startswith(b"HTTP/1.1 101"))
sock.close()
for version, key, name in [(b"8", True, "an old WebSocket version"),
                           (b"13", False, "an upgrade without a key")]:
    sock, answer = upgrade(version, key)
    row(f"{name} is refused", answer.startswith(b"HTTP/1.1 4"), answer.split(b"\r\n", 1)[0].decode())
    sock.close()

BIG = 16 << 20
FRAMES = [
    ("an unmasked frame", frame(0x1, b"hello", mask=False)),
    ("a reserved bit set", frame(0x1, b"hello", rsv=0x40)),
    ("a reserved opcode", frame(0x3, b"hello")),
    ("a ping longer than 125 bytes", frame(0x9, b"p" * 200)),
    ("a fragmented ping", frame(0x9, b"ping", fin=False)),
    ("a continuation with nothing to continue", frame(0x0, b"more")),
    ("text that is not UTF-8", frame(0x1, b"\xff\xfe\xfd")),
    ("a close code that may not be sent", frame(0x8, (999).to_bytes(2, "big"))),
    ("a length of 2^63 - 1", frame(0x2, b"", length=(1 << 63) - 1)),
    ("a 16 MB message", frame(0x2, bytes(BIG))),
]
for name, data in FRAMES:
    sock, answer = upgrade()
    if not answer.startswith(b"HTTP/1.1 101"):
        row(f"{name}: closed", False, "the upgrade failed")
        continue
    row(f"{name}: closed", closed_after(sock, data))
    note_usage()
    sock.close()

# --- Slow-loris: requests that trickle in a byte at a time are cut off, and others are served
# meanwhile.
loris = [connect() for _ in range(20)]
for sock in loris:
    sock.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
start = time.monotonic()
open_loris = list(loris)
served_meanwhile = True
while open_loris and time.monotonic() - start < OPEN_LIMIT:
    time.sleep(1)
    for sock in list(open_loris):
        try:
            sock.sendall(b"X")
            sock.setblocking(False)
            if sock.recv(4096) == b"":
                open_loris.remove(sock)
        except BlockingIOError:
            pass
        except OSError:
            open_loris.remove(sock)
        finally:
            sock.setblocking(True)
    served_meanwhile = served_meanwhile and served_promptly()
    note_usage()
took = time.monotonic() - start
row("20 slow-loris requests are cut off", not open_loris,
    f"{20 - len(open_loris)} cut off within {took:.0f} s")
row("other requests are served while slow-loris requests trickle in", served_meanwhile)
for sock in loris:
    sock.close()

# --- Many idle connections: the server holds at most its cap of them, at a bounded cost each,
# closes them once they have said nothing for its header timeout, and gives every descriptor
# back; the viewers already connected go on meanwhile (the caller's own viewer checks that).
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, IDLE_CONNECTIONS + 256)), hard))
idle = []
refused = 0
fds_quiet, rss_quiet = descriptors(), rss_kb()
start = time.monotonic()
for _ in range(IDLE_CONNECTIONS):
    try:
        idle.append(connect(timeout=5))
    except OSError:
        refused += 1
time.sleep(1)
note_usage()
fds_idle, rss_idle = descriptors(), rss_kb()
held = min(len(idle), CONNECTION_CAP)
row(f"{IDLE_CONNECTIONS} idle connections: at most {CONNECTION_CAP} held, a descriptor and "
    f"64 kB each", fds_idle - fds_quiet <= held + 8 and rss_idle - rss_quiet <= 64 * held,
    f"{len(idle)} opened, {refused} refused; {fds_idle - fds_quiet} descriptors and "
    f"{rss_idle - rss_quiet} kB more")
open_idle = list(idle)
while open_idle and time.monotonic() - start < OPEN_LIMIT:
    for sock in list(open_idle):
        sock.setblocking(False)
        try:
            if sock.recv(4096) == b"":
                open_idle.remove(sock)
        except BlockingIOError:
            pass
        except OSError:
            open_idle.remove(sock)
    time.sleep(0.5)
idle_took = time.monotonic() - start
row(f"{IDLE_CONNECTIONS} idle connections are all closed by the server", not open_idle,
    f"{len(open_idle)} still open after {idle_took:.0f} s")
row("then the page is served again", served_promptly())
for sock in idle:
    sock.close()
deadline = time.monotonic() + 10
while descriptors() > fds_quiet + 2 and time.monotonic() < deadline:
    time.sleep(0.2)
row("every descriptor is given back", descriptors() <= fds_quiet + 2,
    f"{descriptors()} open, {fds_quiet} before")

note_usage()
print(f"figures: descriptors {fds_before} before, {fds_most} at most; resident memory "
      f"{rss_before} kB before, {rss_most} kB at most, {rss_kb()} kB after; "
      f"{IDLE_CONNECTIONS} idle connections took {fds_idle - fds_quiet} descriptors and "
      f"{rss_idle - rss_quiet} kB and were closed within {idle_took:.0f} s; slow-loris cut off "
      f"within {took:.0f} s")
sys.exit(1 if failures else 0)
