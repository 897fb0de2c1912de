#!/usr/bin/env bash
# Runs the page-turn benchmark and the staged-page memory check.
# Usage: run.sh BUILD_DIR (configured with -DVELMO_BUILD_BENCH=ON)
set -euo pipefail
bin=$1/bin
"$bin/feeder_rotation_bench" --benchmark_min_time=1
"$bin/feeder_page_memory"
