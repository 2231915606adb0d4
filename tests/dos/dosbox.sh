# The pieces of a DOSBox run of BBSINTRO.EXE, shared by tests/scripts/dos_test.sh
# and bench/dos_memory.sh (source it).

# mz_layout EXE: sets mz_loaded (the bytes DOS loads: header and image),
# mz_header (the header's bytes) and mz_extra (the bytes the header asks for
# beyond the image: zeroed data and stack).
mz_layout() {
  local last_page_bytes pages header_paragraphs extra
  read -r last_page_bytes pages _ header_paragraphs extra <<<"$(od -An -tu2 -j2 -N10 "$1")"
  mz_loaded=$(((pages - (last_page_bytes != 0)) * 512 + last_page_bytes))
  mz_header=$((header_paragraphs * 16))
  mz_extra=$((extra * 16))
}

# dosbox_conf CPUTYPE SBTYPE C_FOLDER D_FOLDER BATCH [CAPTURES]: a
# configuration of 16 MB, no EMS and no PC speaker that mounts the folders as
# C: and D: and runs D:\BATCH (screenshots and wave captures into CAPTURES).
dosbox_conf() {
  cat <<CONF
[dosbox]
memsize=16
${6:+captures=$6}
[cpu]
cputype=$1
core=normal
cycles=max
[dos]
ems=false
[sblaster]
sbtype=$2
[speaker]
pcspeaker=false
[autoexec]
mount c "$3"
mount d "$4"
d:
$5
CONF
}

# errorlevel_ladder NAME: batch lines that write the exit code of the program
# run before them to D:\NAME.RC (the shell cannot expand %ERRORLEVEL%), then
# the label :END.
errorlevel_ladder() {
  local n
  for n in $(seq 255 -1 1); do echo "IF ERRORLEVEL $n GOTO E$n"; done
  echo "echo 0 > D:\\$1.RC"
  echo "GOTO END"
  for n in $(seq 1 255); do printf ':E%s\necho %s > D:\\%s.RC\nGOTO END\n' "$n" "$n" "$1"; done
  echo ":END"
}

# dosbox_did_not_start NAME TRY LOG: says that a DOSBox ended, or gave no
# window, before its batch ran (SDL found no display or no audio), with its
# log; the caller starts it once more after the first such failure.
dosbox_did_not_start() {
  echo "$1: DOSBox did not start (try $2 of 2): $(tr -s '\r\n' ' ' <"$3")"
}
