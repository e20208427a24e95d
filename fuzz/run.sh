#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each for a bounded time, from the
# seed corpus in fuzz/corpus/<name> plus what earlier runs kept in build-fuzz/corpus/<name>.
#   fuzz/run.sh [SECONDS] [NAME...]     default: 20 seconds each, every target
# Environment: FUZZ_PARALLEL targets at once (default 4), JOBS build jobs (default nproc).
# Exits non-zero when a target finds something; the input is kept in build-fuzz/findings/ and
# the log in build-fuzz/logs/. Reproduce with: build-fuzz/fuzz/fuzz_NAME build-fuzz/findings/FILE
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
shift || true
names=("$@")
((${#names[@]})) || names=(envelope record base64 decrypt color)
parallel="${FUZZ_PARALLEL:-4}"
build_dir=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNORVALE_FUZZ=ON >/dev/null
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}" --target "${names[@]/#/fuzz_}"

mkdir -p "$build_dir/findings" "$build_dir/logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local name="$1"
  local extra=()
  case "$name" in envelope | record) extra+=(-dict=fuzz/json.dict) ;; esac
  mkdir -p "$build_dir/corpus/$name"
  "$build_dir/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build_dir/findings/$name-" \
    "${extra[@]}" "$build_dir/corpus/$name" "fuzz/corpus/$name" >"$build_dir/logs/$name.log" 2>&1
}

declare -A pids=()
failed=()
wait_for() {
  local name="$1"
  if wait "${pids[$name]}"; then
    echo "fuzz $name: no finding in ${seconds}s ($(grep -o 'stat::number_of_executed_units: *[0-9]*' \
      "$build_dir/logs/$name.log" | grep -o '[0-9]*$' || echo '?') runs)"
  else
    echo "fuzz $name: FINDING (log: $build_dir/logs/$name.log)"
    grep -E 'ERROR|runtime error|property failed|Test unit written|SUMMARY' \
      "$build_dir/logs/$name.log" | head -20 || true
    failed+=("$name")
  fi
  unset "pids[$name]"
}

running=()
for name in "${names[@]}"; do
  if [ ! -d "fuzz/corpus/$name" ]; then
    echo "unknown fuzz target: $name" >&2
    exit 2
  fi
  run_one "$name" &
  pids[$name]=$!
  running+=("$name")
  if ((${#running[@]} >= parallel)); then
    wait_for "${running[0]}"
    running=("${running[@]:1}")
  fi
done
for name in "${running[@]}"; do wait_for "$name"; done

if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#names[@]} targets, ${seconds}s each, no finding"
