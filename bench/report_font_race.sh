#!/bin/bash
# Runs BM_ReportStress (bench_app_report) in COPIES parallel loops of RUNS runs
# each and counts the runs that aborted, keeping their cores in OUT.
# usage: bench/report_font_race.sh BENCH_APP_REPORT OUT [COPIES=3] [RUNS=8]
set -u
bin=$1; out=$2; copies=${3:-3}; runs=${4:-8}
ulimit -c unlimited
for c in $(seq 1 "$copies"); do
  mkdir -p "$out/c$c"
  ( cd "$out/c$c" || exit
    for r in $(seq 1 "$runs"); do
      SLEEVEBOX_REPORT_STRESS=1 QT_QPA_PLATFORM=offscreen "$bin" --benchmark_filter=BM_ReportStress > "out.$r" 2>&1
      echo "$r $?" >> rcs
    done ) &
done
wait
echo "runs: $(cat "$out"/c*/rcs | wc -l), aborted: $(awk '$2 != 0' "$out"/c*/rcs | wc -l)"
