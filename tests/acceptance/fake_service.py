#!/usr/bin/env python3
"""A tiny loopback stand-in for the service's servers list.

Answers GET /api/v1/servers with two fixed records, writes one JSON line per
request (method, target, the credential headers) to the log file, and writes
the bound port to the port file once it listens.
"""
import argparse
import http.server
import json
import os

SERVERS = [
    {"id": "3f2b8c1e-9a4d-4c6e-8b7a-1d2e3f4a5b6c", "organization_id": "9d7e6f5a-4b3c-4d2e-9f1a-0b1c2d3e4f5a",
     "hostname": "web-1", "private_ip_address": "10.0.0.11", "role": "worker", "status": "ready",
     "created_at": "2026-01-02T03:04:05Z", "updated_at": "2026-01-02T03:04:05Z"},
    {"id": "4a3b2c1d-0e9f-4a8b-9c7d-6e5f4a3b2c1d", "hostname": "db-1", "role": "worker", "status": "ready",
     "ssh_user": "ops<&>"},
]

RECORDED = ["Authorization", "X-API-KEY", "X-ORG-KEY", "X-ORG-SECRET", "X-Org-ID"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    args = ap.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            entry = {"method": "GET", "target": self.path,
                     "headers": {h: self.headers.get(h) for h in RECORDED if self.headers.get(h) is not None}}
            with open(args.log, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")
            if self.path.split("?", 1)[0] == "/api/v1/servers":
                status, body, ctype = 200, json.dumps(SERVERS).encode(), "application/json"
            else:
                status, body, ctype = 404, b"not found", "text/plain"
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, fmt, *a):  # keep the test output quiet
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
