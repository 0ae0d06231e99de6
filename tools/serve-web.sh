#!/usr/bin/env bash
# Builds the web page and serves it on 127.0.0.1 with the cross-origin
# isolation headers (for the thread pool); prints the address to open.
#   tools/serve-web.sh [--port N] [--no-isolation]
# The page itself is the folder build-web/site: static files any static host
# can serve (without the headers it runs on one thread).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh web
tools/build-web.sh build-web
exec python3 tools/serve_web.py build-web/site "$@"
