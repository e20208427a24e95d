#!/usr/bin/env bash
# Norvale's one entry point: set-up, build, and run.
#   ./norvale.sh demo [demo options]   run the demo host (the main job)
#   ./norvale.sh test [STAGE...]       build and run the test suite; the stages, all by default:
#       plain  the suite (CTest) in build/
#       pause  the plain suite again, its processes frozen for a moment at random times
#              (tests/tools/pause_inject.py), so that no test depends on being scheduled in time
#       install  build/ installed to a temporary prefix; the README's C and C++ examples built
#              against it (pkg-config; a CMake project with find_package) and run for one check
#              each against the installed configuration service; the installed demo run once,
#              with its live view
#       asan   the suite under AddressSanitizer+UndefinedBehaviorSanitizer, with leak checks
#              (build-asan/)
#       tsan   the suite under ThreadSanitizer (build-tsan/)
#       fuzz   each fuzz target for FUZZ_SECONDS (default 15) s (fuzz/run.sh, clang, build-fuzz/)
#       bench  each benchmark program briefly, so that none rots (build/)
#   Every stage runs even when an earlier one failed; the exit status is non-zero if any failed.
#   JOBS sets the build and test parallelism (default: all cores).
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake pkg-config libssl-dev libcurl4-openssl-dev nlohmann-json3-dev
  libcpp-httplib-dev libdlib-dev libdlib-data libopencv-dev libgtest-dev libgmock-dev
  libbenchmark-dev openssl clang libclang-rt-14-dev llvm libicu-dev python3)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

JOBS="${JOBS:-$(nproc)}"

build() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null &&
    cmake --build "$dir" -j"$JOBS"
}

# ---- The test stages ----
# Each counts into these; the last line of the test command sums them up.
passed=0
failed=0
failed_stages=()

# counted LABEL LOG COMMAND...: runs one counted step of a stage with its output in LOG; on a
# failure shows the log's end and marks the stage ($status of the caller) failed.
counted() {
  local label="$1" log="$2"; shift 2
  if "$@" >"$log" 2>&1; then
    echo "$label: ok"
    passed=$((passed + 1))
  else
    echo "$label: FAILED"
    tail -25 "$log"
    failed=$((failed + 1))
    status=1
  fi
}

stage_result() {
  local name="$1" status="$2" started="$3"
  echo "== $name: $([ "$status" -eq 0 ] && echo ok || echo FAILED) in $((SECONDS - started)) s"
  ((status == 0)) || failed_stages+=("$name")
}

# The command CTest runs under (none: as it is); a stage sets its own with `local`.
ctest_wrapper=()

# Builds in $dir and runs CTest there (under ctest_wrapper) with its log in $dir/ctest-$name.log;
# counts the tests.
ctest_stage() {
  local name="$1" dir="$2"; shift 2
  local started=$SECONDS status=0 log="$dir/ctest-$name.log"
  echo "== $name: build in $dir"
  if build "$dir" "$@"; then
    (cd "$dir" && "${ctest_wrapper[@]}" ctest --output-on-failure -j"$JOBS" --timeout 300) 2>&1 |
      tee "$log" || status=1
    local summary
    summary="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" |
      tail -1)"
    if [ -n "$summary" ]; then
      local bad total
      bad="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")"
      total="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$summary")"
      passed=$((passed + total - bad))
      failed=$((failed + bad))
    else
      failed=$((failed + 1))
      status=1
    fi
  else
    failed=$((failed + 1))
    status=1
  fi
  stage_result "$name" "$status" "$started"
}

stage_plain() { ctest_stage plain build; }

# The plain suite once more with CTest and the tests frozen at random moments, as a busy or
# virtual machine does; the injector's seed in the log replays its choices (--seed).
stage_pause() {
  # Each process is frozen for 80-300 ms again and again, whatever runs beside it: in its first
  # 3 s after every 0-20 ms (most test programs end within that), then after every 20-200 ms.
  local ctest_wrapper=(python3 "$PWD/tests/tools/pause_inject.py" --each --young-ms 3000
    --young-gap-max-ms 20 --gap-min-ms 20 --gap-max-ms 200 --)
  ctest_stage pause build
}

stage_asan() {
  ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1" \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest_stage asan build-asan -DNORVALE_SANITIZE=address -DNORVALE_BENCH=OFF
}

stage_tsan() {
  TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:second_deadlock_stack=1:history_size=4" \
    ctest_stage tsan build-tsan -DNORVALE_SANITIZE=thread -DNORVALE_BENCH=OFF
}

stage_fuzz() {
  local started=$SECONDS status=0
  local names=(envelope record base64 decrypt color)
  echo "== fuzz: ${FUZZ_SECONDS:-15} s per target"
  fuzz/run.sh "${FUZZ_SECONDS:-15}" "${names[@]}" || status=1
  if ((status == 0)); then
    passed=$((passed + ${#names[@]}))
  else
    failed=$((failed + 1))
  fi
  stage_result fuzz "$status" "$started"
}

# The first fenced block of language $2 in the README's section $1 (up to the next "## ").
readme_block() {
  awk -v heading="$1" -v fence="\`\`\`$2" '
    /^## / && !inblock { insection = ($0 == heading); next }
    insection && !inblock && $0 == fence { inblock = 1; next }
    inblock && /^```/ { exit }
    inblock { print }' README.md
}

# The framework as a host uses it, from a temporary prefix. Each check counts once.
stage_install() {
  local started=$SECONDS status=0 work prefix service_pid="" lock
  echo "== install: build/ installed to a temporary prefix, the README's examples built and run"
  work="$(mktemp -d "${TMPDIR:-/tmp}/norvale-install.XXXXXX")"
  prefix="$work/prefix"
  # The service is ended however the stage ends.
  stop_service() {
    if [ -n "$service_pid" ]; then
      kill "$service_pid" 2>/dev/null || true
      wait "$service_pid" 2>/dev/null || true
      service_pid=""
    fi
  }
  trap 'stop_service; rm -rf "$work"' EXIT
  trap 'exit 130' INT TERM

  check() {
    local name="$1"; shift
    counted "install $name" "$work/$name.log" "$@"
  }
  # run_example PROGRAM: one check with the still photo as the camera. Its completion's line must
  # tell the time limit (a photo cannot pass the turns), and the bundle it used must be the
  # installed one.
  run_example() {
    local code=0
    timeout 60 "$1" "$PWD/tools/demo/data/face.jpg" >"$1.out" 2>&1 || code=$?
    cat "$1.out"
    echo "exit status $code"
    ((code == 0)) && grep -qE '^failed 4 ?$' "$1.out" &&
      grep -qF "Bundle: Bundle <$(realpath "$prefix")/share/norvale/Norvale.bundle>" "$1.out"
  }
  # The installed demo finds its photo, record and service beside it; with --show it draws the
  # screen continuously, not only at the step changes (Qt's offscreen platform stands for a
  # display): at 20 pictures a second an 8-second check gives about 160, a frozen view a handful.
  run_demo() {
    local code=0 pictures
    DISPLAY="${DISPLAY:-offscreen}" QT_QPA_PLATFORM=offscreen \
      timeout 60 "$prefix/bin/norvale-demo" --show --out "$work/demo-out" >"$work/demo.out" 2>&1 ||
      code=$?
    grep -v -e '^X: ' -e '^feedback: ' "$work/demo.out"
    echo "exit status $code"
    pictures="$(sed -nE 's/^demo: live view drew ([0-9]+) pictures.*/\1/p' "$work/demo.out")"
    ((code == 4)) && ls "$work/demo-out"/*-outcome-4.png && ((${pictures:-0} >= 40))
  }
  no_tree_paths() {
    ! grep -rlaF -e "$PWD" -e "$(realpath build)" "$prefix"
  }
  # Each public header compiles on its own: C++17 for every one, C11 for the C interface.
  headers_stand_alone() {
    local header
    for header in "$prefix"/include/norvale/*.h; do
      echo "$header"
      c++ -std=c++17 -Wall -Werror -fsyntax-only -I"$prefix/include" -x c++ -include "$header" \
        /dev/null || return 1
    done
    cc -std=c11 -Wall -Werror -fsyntax-only -I"$prefix/include" -x c \
      -include "$prefix/include/norvale/norvale.h" /dev/null
  }
  build_c() {
    # As the README builds it.
    (cd "$work" && export PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name norvale.pc)")" &&
      cc -Wall -Werror example.c -o example-c $(pkg-config --cflags --libs norvale) \
        -Wl,-rpath,"$(pkg-config --variable=libdir norvale)")
  }
  build_cpp() {
    cmake -S tests/host -B "$work/host" -DCMAKE_PREFIX_PATH="$prefix" \
      -DHOST_SOURCE="$work/example.cpp" && cmake --build "$work/host" -j"$JOBS"
  }
  start_service() {
    "$prefix/bin/norvale-config-service" --record "$work/record.json" >"$work/service.out" 2>&1 &
    service_pid=$!
    local i
    for i in $(seq 100); do
      grep -q "listening" "$work/service.out" && return 0
      sleep 0.1
    done
    cat "$work/service.out"
    return 1
  }

  if build build >"$work/build.log" 2>&1; then
    # Installed in one place and used from another: the tree must not depend on where it was put.
    check installs cmake --install build --prefix "$work/installed"
    check moves mv "$work/installed" "$prefix"
    check no-tree-paths no_tree_paths
    check headers-stand-alone headers_stand_alone
    readme_block "## Embedding from C" c >"$work/example.c"
    readme_block "## Embedding from C++" cpp >"$work/example.cpp"
    check c-example-builds build_c
    check cpp-example-builds build_cpp
    cat >"$work/record.json" <<'RECORD'
{"list_config": {"ios_success_time": 3, "ios_fail_time": 70, "android_fail_time": 70,
 "android_success_time": 25, "straight": 10.0, "threshold_down_ios": -7.5, "threshold_up": 15.5,
 "threshold_horizontal": 26.0, "threshold_down_android": -10, "blink": 0.15,
 "threshold_common": 15.0, "timeout": 3}}
RECORD
    # The service's port is fixed: take turns on it with the tests (support/config_service.h).
    exec {lock}>>/tmp/norvale-config-service-8985.lock
    flock -w 600 "$lock" || true
    check service-starts start_service
    check c-example-runs run_example "$work/example-c"
    check cpp-example-runs run_example "$work/host/host"
    stop_service
    check demo-runs run_demo
    exec {lock}>&-
  else
    tail -25 "$work/build.log"
    failed=$((failed + 1))
    status=1
  fi
  stop_service
  rm -rf "$work"
  trap - EXIT INT TERM
  stage_result install "$status" "$started"
}

# Each benchmark program once with a minimal time per benchmark. Benchmarks named "...Memory"
# run a fixed long loop and are left to full runs.
stage_bench() {
  local started=$SECONDS status=0 src name
  echo "== bench: smoke run"
  # Up to date after the plain stage; when run alone, brings the programs up to date.
  build build >/dev/null || status=1
  for src in bench/*.cpp; do
    name="$(basename "$src" .cpp)"
    if [ ! -x "build/bench/$name" ]; then
      echo "bench $name: does not build"
      failed=$((failed + 1))
      status=1
      continue
    fi
    counted "bench $name" "build/bench/$name.smoke.log" "build/bench/$name" \
      --benchmark_min_time=0.01 --benchmark_filter="${BENCH_FILTER:--Memory}"
  done
  stage_result bench "$status" "$started"
}

cmd="${1:-}"; shift || true
case "$cmd" in
  demo)
    install_missing
    build build
    if [ -x build/tools/norvale-demo ]; then
      exec build/tools/norvale-demo "$@"
    else
      echo "The demo host is not built yet; the library and tests built."
    fi
    ;;
  test)
    install_missing
    stages=("$@")
    ((${#stages[@]})) || stages=(plain pause install asan tsan fuzz bench)
    for stage in "${stages[@]}"; do
      case "$stage" in
        plain | pause | install | asan | tsan | fuzz | bench) ;;
        *)
          echo "unknown test stage: $stage (plain, pause, install, asan, tsan, fuzz, bench)" >&2
          exit 2
          ;;
      esac
    done
    started=$SECONDS
    for stage in "${stages[@]}"; do "stage_$stage"; done
    echo "== ${stages[*]}: $((SECONDS - started)) s${failed_stages:+, failed: ${failed_stages[*]}}"
    echo "norvale: $passed passed, $failed failed"
    ((${#failed_stages[@]} == 0))
    ;;
  *)
    echo "usage: $0 demo [options] | test [plain|pause|install|asan|tsan|fuzz|bench]..." >&2
    exit 2
    ;;
esac
