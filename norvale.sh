#!/usr/bin/env bash
# Norvale's one entry point: set-up, build, and run.
#   ./norvale.sh demo [demo options]   run the demo host (the main job)
#   ./norvale.sh test                  build and run the test suite
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake pkg-config libssl-dev libcurl4-openssl-dev nlohmann-json3-dev
  libcpp-httplib-dev libdlib-dev libdlib-data libopencv-dev libgtest-dev libgmock-dev
  libbenchmark-dev openssl)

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

build() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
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
    build build
    cd build
    ctest --output-on-failure -j"$(nproc)" --timeout 300
    ;;
  *)
    echo "usage: $0 demo [options] | test" >&2
    exit 2
    ;;
esac
