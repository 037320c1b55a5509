#!/usr/bin/env bash
# Installs what Vexa Norvane needs, then builds and runs the whole test suite twice: a normal
# build, and one with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

jobs=$(nproc)

run_suite() {
  local build=$1; shift
  "$root/scripts/build.sh" "$build" "$@"
  ctest --test-dir "$build" --output-on-failure -j"$jobs"
}

run_suite "$root/build"
run_suite "$root/build-asan" -DNORVANE_SANITIZE=ON

# The decoder under libFuzzer for two minutes; any crash, leak or sanitizer report fails the run.
bash "$root/fuzz/run-fuzzer.sh" 120
