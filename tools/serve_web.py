#!/usr/bin/env python3
"""Serves a folder of static files on 127.0.0.1 with the cross-origin isolation
headers, which the page's thread pool needs (shared memory); --no-isolation
leaves them out, and the page runs on one thread and says so."""
import argparse
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    isolation = True
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".data": "application/octet-stream"}

    def end_headers(self):
        if self.isolation:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
            self.send_header("Cross-Origin-Resource-Policy", "same-origin")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=8028, help="port on 127.0.0.1 (0: any free one)")
    parser.add_argument("--no-isolation", action="store_true", help="leave the isolation headers out")
    args = parser.parse_args()
    Handler.isolation = not args.no_isolation
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port),
                                             functools.partial(Handler, directory=args.folder))
    print(f"Quarlen's page: http://127.0.0.1:{server.server_address[1]}/"
          + ("" if Handler.isolation else "  (no isolation headers: one thread)"), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
