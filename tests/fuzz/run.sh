#!/bin/sh
# Runs fuzz targets, each for SECONDS, on the corpus that earlier runs grew.
#   run.sh BUILD_DIR CORPUS_DIR SECONDS [TARGET...]   (default: every target in BUILD_DIR)
# With FUZZ_RUNS=N in the environment a target also stops after N inputs.
# CORPUS_DIR/<target>/ keeps the grown corpus, CORPUS_DIR/seeds/<target>/ the seeds taken from
# the tests' inputs, CORPUS_DIR/findings/ a crashing, slow or leaking input, and
# CORPUS_DIR/logs/<target>.log the fuzzer's output. The targets run in CORPUS_DIR/work/, where the
# learning files of their sessions go. Fails when any target reports a finding.
set -u
build=$(cd "$1" && pwd)
corpus_root=$(mkdir -p "$2" && cd "$2" && pwd)
seconds=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
targets="$*"
if [ -z "$targets" ]; then
  targets=$(cd "$build/tests/fuzz" && ls -- *_fuzz | sed 's/_fuzz$//')
fi
rm -rf "$corpus_root/seeds"
/usr/bin/python3 "$here/seeds.py" "$source_dir" "$corpus_root/seeds" || exit 1
mkdir -p "$corpus_root/work" "$corpus_root/findings" "$corpus_root/logs"
failed=""
for target in $targets; do
  mkdir -p "$corpus_root/$target" "$corpus_root/seeds/$target"
  log="$corpus_root/logs/$target.log"
  # A weight file is 1.4 MB, but its target edits the built-in one: small inputs do.
  (cd "$corpus_root/work" && "$build/tests/fuzz/${target}_fuzz" \
    -max_total_time="$seconds" -timeout=1 -rss_limit_mb=4096 -max_len=8192 \
    -dict="$here/$target.dict" -artifact_prefix="$corpus_root/findings/$target-" \
    -print_final_stats=1 ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} \
    "$corpus_root/$target" "$corpus_root/seeds/$target") >"$log" 2>&1
  status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  coverage=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | sed -n 's/.*\(cov: [0-9]* ft: [0-9]*\).*/\1/p')
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  if [ $status -eq 0 ]; then
    echo "fuzz $target: ${execs:-?} inputs in ${time:-$seconds} s, $coverage, no finding"
  else
    echo "fuzz $target: FINDING (status $status), see $log:"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written|.*runtime error)' "$log" | head -n 8
    failed="$failed $target"
  fi
done
[ -z "$failed" ] || { echo "fuzz findings in:$failed"; exit 1; }
