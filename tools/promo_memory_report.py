#!/usr/bin/env python3
"""A hostile promotion server against the release runner: resident memory and the icon cache.

    tools/promo_memory_report.py [BUILD]        (BUILD defaults to build)

A loopback HTTPS server (its own CA, made by the openssl tool) answers the app list with 300
members (the reader's cap), each naming an icon of its own. Two servers are tried:
  huge:    every icon is 8 MiB - 1 bytes (a PNG header, then filler): each must fail at the icon cap;
  large:   every icon is a real PNG of about 900 KB (under the cap): the cache must keep its budget.
The runner opens the more-games panel, switches to the second tab, and waits for the downloads. The
report gives the run's peak resident memory (getrusage of the child), the icon GETs it sent, and the
cache files it left with their total size. Exit status 1 when the peak reaches 150 MB or the cache
is over its budget (8 MiB).
"""
import http.server
import json
import os
import resource
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MEMBERS = 300
BUDGET = 8 << 20
LIMIT_KIB = 150 * 1000
# Icons download three at a time; one http-wait covers every round (extra waits do nothing).
SCRIPT = ("step 1\n"
          "down 1100 470\nstep 0.1\nup 1100 470\nstep 0.1\n" + "http-wait 20\n" * 6 +
          "tap 12\nstep 0.1\n" + "http-wait 20\n" * 6)


def png(width, height, seed):
    """A PNG of noise (it does not compress), about width * height * 3 bytes."""
    raw = bytearray()
    x = seed or 1
    for _ in range(height):
        raw.append(0)
        for _ in range(width * 3):
            x = (x * 1103515245 + 12345) & 0x7fffffff
            raw.append(x >> 23)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 0)) + chunk(b"IEND", b""))


def make_pki(d):
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda args: subprocess.run(["openssl"] + args, cwd=d, check=True, capture_output=True)
    run(["req", "-x509"] + key + ["-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=ReportCA",
                                  "-addext", "basicConstraints=critical,CA:TRUE",
                                  "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    with open(os.path.join(d, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    run(["req"] + key + ["-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=server"])
    run(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
         "-out", "server.pem", "-extfile", "server.ext"])


def serve(d, icon_body):
    hits = {"icons": 0}

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            port = self.server.server_address[1]
            if "mogame_do.jsp" in self.path:
                apps = [{"posid": i % 40, "packagename": f"org.example.hostile{i}",
                         "iconurl": f"https://127.0.0.1:{port}/icons/{i}.png"} for i in range(MEMBERS)]
                body = json.dumps(apps).encode()
            else:
                hits["icons"] += 1
                body = icon_body(int(self.path.rsplit("/", 1)[-1].split(".")[0]))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except (OSError, ssl.SSLError):
                pass  # the client gave up at its cap

    class Server(http.server.ThreadingHTTPServer):
        def handle_error(self, request, client_address):
            pass

    server = Server(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(d, "server.pem"), os.path.join(d, "server.key"))
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, hits


def run_case(build, d, name, icon_body):
    server, hits = serve(d, icon_body)
    data = os.path.join(d, "data-" + name)
    os.makedirs(data)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    peak_file = os.path.join(d, "peak-" + name.split(":")[0])
    # A wrapper process of its own per run: its children's peak is this run's alone.
    wrapper = ("import resource, subprocess, sys\n"
               "rc = subprocess.run(sys.argv[2:]).returncode\n"
               "open(sys.argv[1], 'w').write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))\n"
               "sys.exit(rc)\n")
    p = subprocess.run([sys.executable, "-c", wrapper, peak_file, os.path.join(ROOT, build, "solarsystem"),
                        "--headless", "--trace", "--script", "-",
                        "--promo-base", f"https://127.0.0.1:{server.server_address[1]}/",
                        "--ca-file", os.path.join(d, "ca.pem"), "--data-dir", data],
                       input=SCRIPT.encode(), capture_output=True, env=env, timeout=600, check=False)
    with open(peak_file) as f:
        peak = int(f.read())
    server.shutdown()
    gets = sum(1 for line in p.stdout.decode(errors="replace").splitlines() if " http GET " in line and "/icons/" in line)
    files = [f for f in os.listdir(data) if f.endswith((".png", ".jpg"))]
    total = sum(os.path.getsize(os.path.join(data, f)) for f in files)
    ok = p.returncode == 0 and peak < LIMIT_KIB and total <= BUDGET
    print(f"| {name} | {p.returncode} | {peak / 1000:.0f} MB | {gets} "
          f"| {hits['icons']} | {len(files)} | {total / (1 << 20):.2f} MiB |")
    return ok


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    with tempfile.TemporaryDirectory() as d:
        make_pki(d)
        print(f"{MEMBERS}-member app list, each member with an icon of its own; panel opened, second tab opened")
        print("| icons | status | peak resident | icon GETs sent | icon requests served | cache files | cache size |")
        print("|---|---|---|---|---|---|---|")
        header = png(128, 128, 1)[:33]
        ok = run_case(build, d, "huge: 8 MiB - 1 each", lambda i: header + b"\0" * ((8 << 20) - 1 - len(header)))
        large = {}

        def large_icon(i):
            if i not in large:
                large[i] = png(550, 550, i + 1)  # about 900 KB of noise
            return large[i]
        ok = run_case(build, d, "large: ~900 KB PNGs", large_icon) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
