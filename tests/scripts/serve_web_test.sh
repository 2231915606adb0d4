#!/usr/bin/env bash
# scripts/serve-web.sh on a folder of its own, asked over HTTP on 127.0.0.1:
# it serves the page and its files with the isolation headers, answers 404
# for a folder (no listing) or a missing file and 400 for a malformed path
# (a bad escape, a NUL, a path that leaves the folder), and stays up through
# all of them. Needs only python3.
# Usage: serve_web_test.sh [BUILD_DIR]   (the build folder is not used)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
server=""
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/page/obj" "$work/outside"
echo "the page" >"$work/page/index.html"
echo "a part" >"$work/page/obj/part.wasm"
echo "an index of a folder" >"$work/page/obj/index.html"
echo "secret" >"$work/outside/secret.txt"
ln -s "$work/outside" "$work/page/away"

"$root/scripts/serve-web.sh" 0 "$work/page" >"$work/serve.log" 2>"$work/serve.err" &
server=$!
for _ in $(seq 50); do grep -q http "$work/serve.log" && break; sleep 0.1; done
url=$(grep -o 'http://[^ ]*/' "$work/serve.log") || { echo "FAIL serve-web printed no address"; cat "$work/serve.err"; exit 1; }

python3 - "$url" <<'PY'
import http.client, sys, urllib.parse

address = urllib.parse.urlparse(sys.argv[1])
cases = [  # path as sent, status, body it must carry
    ("/", 200, b"the page"),
    ("/index.html", 200, b"the page"),
    ("/obj/part.wasm", 200, b"a part"),
    ("/obj/part.wasm?v=2", 200, b"a part"),
    ("/obj/", 404, None),
    ("/obj", 404, None),
    ("/obj/index.html/", 404, None),
    ("/missing.js", 404, None),
    ("/%00", 400, None),
    ("/index.html%00.js", 400, None),
    ("/%zz", 400, None),
    ("/%4", 400, None),
    ("/%FF", 400, None),
    ("/../outside/secret.txt", 400, None),
    ("/obj/../../outside/secret.txt", 400, None),
    ("/%2e%2e/outside/secret.txt", 400, None),
    ("/..%2Foutside%2Fsecret.txt", 400, None),
    ("/away/secret.txt", 400, None),
    ("/obj\\..\\index.html", 400, None),
    ("/", 200, b"the page"),  # still up after all of them
]
failed = 0
for path, status, body in cases:
    connection = http.client.HTTPConnection(address.hostname, address.port, timeout=10)
    try:
        connection.request("GET", path)
        response = connection.getresponse()
        got, data = response.status, response.read()
    except (OSError, http.client.HTTPException) as e:
        got, data = f"no answer ({e})", b""
    finally:
        connection.close()
    if got != status or (body is not None and body not in data) or (status != 200 and b"secret" in data):
        print(f"FAIL {path!r}: {got}, wanted {status}")
        failed += 1
    elif status == 200 and response.getheader("Cross-Origin-Embedder-Policy") != "require-corp":
        print(f"FAIL {path!r}: served without the isolation headers")
        failed += 1
    elif b"Directory listing" in data:
        print(f"FAIL {path!r}: a folder's listing")
        failed += 1
sys.exit(1 if failed else 0)
PY
if [ -s "$work/serve.err" ]; then
  echo "FAIL serve-web wrote errors:" && cat "$work/serve.err"
  exit 1
fi
echo "PASS serve-web serves the page's files, 404 for folders and missing files, 400 for malformed paths"
