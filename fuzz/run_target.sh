#!/usr/bin/env bash
# run_target.sh TARGET SECONDS CORPUS SEEDS REGRESSIONS SUMMARY: runs one libFuzzer target for
# SECONDS on its corpus (new inputs are kept there), starting from the seeds and the committed
# regression inputs, and appends one line of figures to SUMMARY: executions, the rate, the
# coverage (cov: edges, ft: features) and the findings. Exits non-zero on a finding; the input
# that found it is written beside the corpus as crash-*, leak-*, timeout-* or oom-*.
set -uo pipefail
target=$1 seconds=$2 corpus=$3 seeds=$4 regressions=$5 summary=$6
name=$(basename "$target")
mkdir -p "$corpus"
artifacts="$corpus.findings/"
rm -rf "$artifacts" && mkdir -p "$artifacts"
log="$corpus.log"
dirs=("$corpus" "$seeds")
[ -d "$regressions" ] && dirs+=("$regressions")
"$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "${dirs[@]}" >"$log" 2>&1
status=$?
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
findings=$(find "$artifacts" -type f | wc -l)
line="$name: ${executions:-0} executions in ${seconds} s, ${rate:-0} a second, ${coverage:-no coverage}, $findings findings"
echo "$line" | tee -a "$summary"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    grep -E -A12 'ERROR|runtime error|fuzzer: |deadly signal|timeout' "$log" | head -60
    echo "the log: $log; the inputs: $artifacts"
    exit 1
fi
