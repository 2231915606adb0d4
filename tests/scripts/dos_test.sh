#!/usr/bin/env bash
# The DOS executable in DOSBox, headless: the intro runs on the processor
# classes DOSBox models (386, 486), Escape on the configuration screen leaves
# the file as it was, Enter with another speed row changes its last byte to
# that row and nothing else, a read-only BBSINTRO.EXE ends with run-time
# error 5. Keys wait in the BIOS buffer before the program starts (STUFF.COM);
# exit codes come back through an IF ERRORLEVEL ladder.
# Usage: tests/scripts/dos_test.sh BUILD-FOLDER (the host build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
scripts/build-dos.sh "$build" >/dev/null
exe=build-dos/BBSINTRO.EXE
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
nasm -f bin -o "$work/STUFF.COM" tests/dos/stuff.asm
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run_dos NAME CPUTYPE ACCESS KEYS...: runs BBSINTRO.EXE as drive C: (a copy
# of the executable in $work/NAME, writable or read-only) with the keys
# waiting, and puts its exit code in $code and its running time in $seconds.
# NAME is a DOS name. A read-only file is read-only to root too when DOSBox
# runs as nobody.
run_dos() {
  local name=$1 cputype=$2 access=$3
  shift 3
  local dir=$work/$name as_user=()
  mkdir -p "$dir" "$work/home"
  cp "$exe" "$dir/BBSINTRO.EXE"
  chmod -R a+rwX "$work"
  if [ "$access" = read-only ]; then
    chmod 444 "$dir/BBSINTRO.EXE"
    [ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  {
    echo "@echo off"
    echo "D:\\STUFF.COM $*"
    echo "C:\\BBSINTRO.EXE"
    for n in $(seq 255 -1 1); do echo "IF ERRORLEVEL $n GOTO E$n"; done
    echo "echo 0 > D:\\$name.RC"
    echo "GOTO END"
    for n in $(seq 1 255); do
      echo ":E$n"
      echo "echo $n > D:\\$name.RC"
      echo "GOTO END"
    done
    echo ":END"
    echo "exit"
  } | sed 's/$/\r/' > "$work/$name.BAT"
  cat > "$work/$name.conf" <<CONF
[dosbox]
memsize=16
[cpu]
cputype=$cputype
core=normal
cycles=max
[dos]
ems=false
[sblaster]
sbtype=none
[speaker]
pcspeaker=false
[autoexec]
mount c "$dir"
mount d "$work"
d:
$name.BAT
CONF
  local start=$(date +%s.%N)
  timeout 120 "${as_user[@]}" env HOME="$work/home" dosbox -conf "$work/$name.conf" -noconsole -exit >"$work/$name.log" 2>&1 || true
  seconds=$(echo "$(date +%s.%N) - $start" | bc)
  code=$(tr -dc '0-9' < "$work/$name.RC" 2>/dev/null || echo none)
}

# The keys, scan code then character.
enter=1C0D escape=011B space=3920 right=4D00 down=5000
last_byte() { tail -c 1 "$1" | od -An -tu1 | tr -d ' '; }
original_last=$(last_byte "$exe")

for cpu in 386 486_slow; do
  run_dos "CPU${cpu%_slow}" "$cpu" writable $enter $space
  [ "$code" = 0 ] || fail "cputype $cpu: exit code $code, expected 0"
  # The logo alone holds for three seconds: the run went through the scenes.
  (($(echo "$seconds > 4" | bc))) || fail "cputype $cpu: ended after $seconds s, before the scenes could run"
  cmp -s "$exe" "$work/CPU${cpu%_slow}/BBSINTRO.EXE" || fail "cputype $cpu: Enter on the same rows changed the file"
done

run_dos ESCAPE 486_slow writable $escape
[ "$code" = 0 ] || fail "Escape: exit code $code, expected 0"
cmp -s "$exe" "$work/ESCAPE/BBSINTRO.EXE" || fail "Escape: the file changed"

# Two rows down in the speed column: the row after next of the stored one.
run_dos SPEED 486_slow writable $right $down $down $enter $space
[ "$code" = 0 ] || fail "speed row: exit code $code, expected 0"
changed=$(cmp -l "$exe" "$work/SPEED/BBSINTRO.EXE" || true)
size=$(stat -c %s "$exe")
expected="$(printf '%7d %3o %3o' "$size" "$original_last" $((original_last + 2)))"
[ "$(echo "$changed" | sed 's/^ *//')" = "$(echo "$expected" | sed 's/^ *//')" ] ||
  fail "speed row: expected only the last byte to become $((original_last + 2)), the differences are: $changed"

# DOS refuses to open a read-only file for writing: access denied.
run_dos READONLY 486_slow read-only $enter $space
[ "$code" = 5 ] || fail "read-only: exit code $code, expected 5 (run-time error 5)"

if [ "$failures" -ne 0 ]; then
  echo "dos_test: $failures failed"
  exit 1
fi
echo "dos_test: 5 passed, 0 failed"
