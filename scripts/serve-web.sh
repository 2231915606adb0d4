#!/usr/bin/env bash
# Serves the web build (build-web/, or the folder given) on 127.0.0.1 with
# the headers that make the page cross-origin isolated (COOP and COEP), which
# the Worker route's shared memory needs. Port 0 picks a free one. The first
# line printed is the page's address. It serves the folder's files and
# nothing else: "/" is its index.html, a folder or a missing file is 404 (no
# listing), and a malformed path (a bad escape, a NUL, a path that leaves
# the folder) is 400.
# Usage: scripts/serve-web.sh [PORT [FOLDER]]   (default: 8080, build-web)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-8080}
folder=$(realpath "${2:-$root/build-web}")
[ -f "$folder/index.html" ] || { echo "serve-web: no page in $folder: run scripts/build-web.sh" >&2; exit 1; }
exec python3 - "$port" "$folder" <<'PY'
import functools, http.server, os, re, sys, urllib.parse

class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript", ".md": "text/plain; charset=utf-8"}

    # The file a request names, or the status that refuses it.
    def page_file(self):
        path = self.path.split("?", 1)[0].split("#", 1)[0]
        if not path.startswith("/") or re.search("%(?![0-9A-Fa-f]{2})", path):
            return 400
        try:
            path = urllib.parse.unquote(path, errors="strict")
        except UnicodeDecodeError:
            return 400
        parts = path.split("/")[1:]
        if "\0" in path or "\\" in path or any(part in (".", "..") for part in parts):
            return 400
        if path == "/":
            parts = ["index.html"]
        elif path.endswith("/"):
            return 404  # a folder's name
        root = os.path.realpath(self.directory)
        file = os.path.realpath(os.path.join(root, *parts))
        if not file.startswith(root + os.sep):
            return 400
        return file if os.path.isfile(file) else 404

    def send_head(self):
        file = self.page_file()
        if isinstance(file, int):
            self.send_error(file)
            return None
        try:
            f = open(file, "rb")
        except OSError:
            self.send_error(404)
            return None
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(file))
        self.send_header("Content-Length", str(os.fstat(f.fileno()).st_size))
        self.end_headers()
        return f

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
