#!/usr/bin/env bash
# Every C++ file of the tree follows .clang-format (Debian's clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "format: every C++ file follows .clang-format"
