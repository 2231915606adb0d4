#!/usr/bin/env bash
# Serves the web build (build-web/, or the folder given) on 127.0.0.1 with
# the headers that make the page cross-origin isolated (COOP and COEP), which
# the Worker route's shared memory needs. Port 0 picks a free one. The first
# line printed is the page's address.
# Usage: scripts/serve-web.sh [PORT [FOLDER]]   (default: 8080, build-web)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-8080}
folder=$(realpath "${2:-$root/build-web}")
[ -f "$folder/index.html" ] || { echo "serve-web: no page in $folder: run scripts/build-web.sh" >&2; exit 1; }
exec python3 - "$port" "$folder" <<'PY'
import functools, http.server, sys

class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript", ".md": "text/plain; charset=utf-8"}

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])),
                                         functools.partial(Handler, directory=sys.argv[2]))
print(f"serve-web: http://127.0.0.1:{server.server_address[1]}/", flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
PY
