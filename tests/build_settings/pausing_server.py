#!/usr/bin/env python3
"""Serves one file at every path on loopback, and pauses each response halfway.

    pausing_server.py FILE FOLDER

Writes its port to FOLDER/port; logs "request N" and then "paused N" to FOLDER/log as it sends
the first half of response N, and sends the rest once the file FOLDER/go-N exists."""
import http.server
import os
import sys
import threading
import time

path, folder = sys.argv[1], sys.argv[2]
with open(path, "rb") as source:
    data = source.read()
count = 0
count_lock = threading.Lock()


def log(line):
    with open(os.path.join(folder, "log"), "a") as out:
        out.write(line + "\n")


class PausingHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        global count
        with count_lock:
            count += 1
            number = count
        log(f"request {number}")
        half = len(data) // 2
        try:
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:half])
            self.wfile.flush()
            log(f"paused {number}")
            while not os.path.exists(os.path.join(folder, f"go-{number}")):
                time.sleep(0.05)
            self.wfile.write(data[half:])
        except (BrokenPipeError, ConnectionResetError):
            log(f"client gone {number}")

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PausingHandler)
server.daemon_threads = True
with open(os.path.join(folder, "port.part"), "w") as out:
    out.write(str(server.server_port))
os.rename(os.path.join(folder, "port.part"), os.path.join(folder, "port"))
server.serve_forever()
