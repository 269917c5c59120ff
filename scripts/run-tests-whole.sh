#!/usr/bin/env bash
# Runs every test binary of a build whole, then once more shuffled and repeated, so a test that leaves state
# behind for the next one fails here (ctest runs each case in a process of its own and cannot see that).
# Usage: run-tests-whole.sh BUILD_DIR JOBS
set -euo pipefail
cd "$1"
jobs="$2"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export QT_QPA_PLATFORM=offscreen LOGS="$logs"
find . -maxdepth 1 -type f -executable \( -name 'test_*' -o -name 'concurrency_*' \) -printf '%f\n' | sort |
  xargs -P "$jobs" -I{} sh -c '
    if ./{} >"$LOGS/{}.log" 2>&1 && ./{} --gtest_shuffle --gtest_repeat=3 >>"$LOGS/{}.log" 2>&1; then
      echo "whole and shuffled: {} passed"
    else
      cat "$LOGS/{}.log"; echo "whole or shuffled: {} FAILED"; exit 255
    fi'
