# Sourced by the fuzz scripts: run_fuzzer NAME TARGET SECONDS MAX_LEN OUT runs
# a libFuzzer target on OUT/corpus for SECONDS, keeps failing inputs in
# OUT/artifacts, and fails with the log's end on any crash, leak or abort.
run_fuzzer() {
  name=$1 target=$2 seconds=$3 max_len=$4 out=$5
  "$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=1024 \
    -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$out/corpus" 2>"$out/fuzz.log" || {
    tail -40 "$out/fuzz.log" >&2
    echo "$name: failed; inputs in $out/artifacts" >&2
    exit 1
  }
  grep -E "^stat::number_of_executed_units" "$out/fuzz.log" | tail -1
  echo "$name: no failure in $seconds s"
}
