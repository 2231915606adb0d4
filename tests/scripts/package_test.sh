#!/bin/bash
# The Debian package: built by cpack from a packaged build (INTRO_PACKAGED),
# its contents listed, FFmpeg's libraries recommended (only recording a video
# opens them) and neither required nor linked, installed into a staging root and run there as a user
# who cannot write the installed executable. The speed row chosen on the
# configuration screen is kept in that user's overlay folder, the installed
# file stays as it was, and the next run starts on the remembered row.
# Usage: package_test.sh BUILD_DIR   (the package is built in a folder of its own)
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
for tool in cpack dpkg-deb; do
  command -v $tool >/dev/null || { echo "package_test: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DINTRO_PACKAGED=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null &&
  cmake --build "$work/build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null &&
  (cd "$work/build" && cpack >/dev/null) || { echo "FAIL: the package does not build" >&2; exit 1; }
deb=$(ls "$work"/build/bbsintro_*_amd64.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAIL: no bbsintro_VERSION_amd64.deb" >&2; exit 1; }
pass "built $(basename "$deb")"

listing=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for file in ./usr/bin/bbsintro ./usr/share/man/man6/bbsintro.6.gz ./usr/share/applications/bbsintro.desktop \
  ./usr/share/icons/hicolor/128x128/apps/bbsintro.png ./usr/share/doc/bbsintro/copyright \
  ./usr/share/doc/bbsintro/README.md; do
  grep -qx -- "$file" <<<"$listing" && pass "the package holds $file" || fail "the package lacks $file"
done

depends=$(dpkg-deb -f "$deb" Depends) recommends=$(dpkg-deb -f "$deb" Recommends)
if grep -q libavcodec <<<"$recommends" && grep -q libavformat <<<"$recommends" && ! grep -q libav <<<"$depends"; then
  pass "FFmpeg's libraries recommended ($recommends), not required"
else
  fail "Depends: '$depends', Recommends: '$recommends'"
fi

dpkg-deb -x "$deb" "$work/root"
exe=$work/root/usr/bin/bbsintro
needed=$(readelf -d "$exe" | awk '/NEEDED/ { print $NF }' | paste -sd' ')
grep -q libav <<<"$needed" && fail "the executable links FFmpeg: $needed" || pass "the executable needs $needed"
# Stripped as dh_strip strips: no symbols, no debugging sections, no compiler notes.
unstripped=$(readelf -S -W "$exe" | grep -oE '\.(symtab|debug_[a-z_]+|comment)\b' | sort -u | paste -sd' ')
[ -z "$unstripped" ] && pass "the executable is stripped" || fail "the executable keeps the sections $unstripped"
cmp -s "$exe" "$work/build/bbsintro" && pass "the installed executable is the build's, appended block and all" ||
  fail "the installed executable differs from the build's"
cp "$exe" "$work/installed"
state=$work/state
mkdir -p "$state"
# Installed files are root's, not the user's to write. As root the runs are
# made as another user (uid 4242, no account needed); otherwise the file
# loses its write bits.
as_user=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$work" "$work/root" "$work/root/usr" "$work/root/usr/bin"
  chown 4242:4242 "$state"
  as_user=(setpriv --reuid=4242 --regid=4242 --clear-groups)
  echo "runs as uid 4242 against a root-owned executable"
else
  chmod 555 "$exe"
  echo "runs as $(id -un) against an executable without write bits"
fi
run() {
  "${as_user[@]}" env HOME="$work" XDG_STATE_HOME="$state" INTRO_DISPLAY=headless INTRO_SOUND=none \
    INTRO_KEYS="$1" "$exe" >/dev/null 2>"$work/err"
}

# "12000 hz": Right to the speed column, Down twice, Enter.
run "0.5:Right 0.6:Down 0.7:Down 0.8:Enter 10:Space"
code=$?
[ $code -eq 0 ] && pass "the installed copy runs to its end" || fail "exit code $code: $(cat "$work/err")"
cmp -s "$exe" "$work/installed" && pass "the installed executable is untouched" || fail "the installed executable changed"
kept=$(find "$state" -type f 2>/dev/null)
if [ "$(echo "$kept" | grep -c .)" -eq 1 ] && [ "$(dirname "$kept")" = "$state/bbsintro" ]; then
  pass "the overlay holds one file: ${kept#$work/}"
  last=$(tail -c 1 "$kept" | od -An -tu1 | tr -d ' ')
  [ "$last" = "3" ] && pass "its last byte is the chosen row, 3" || fail "its last byte is $last, not 3"
else
  fail "the overlay holds: $(echo $kept)"
fi
# The next run starts on the remembered row: Enter alone confirms it again.
run "0.5:Enter 10:Space"
last=$(tail -c 1 "$kept" 2>/dev/null | od -An -tu1 | tr -d ' ')
[ "$last" = "3" ] && pass "the next run starts on row 3 and keeps it" || fail "after Enter alone the row is '$last'"

[ $failures -eq 0 ] || { echo "package_test: $failures failure(s)" >&2; exit 1; }
echo "package_test: all passed"
