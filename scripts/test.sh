#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, checks the formatting
# and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev
echo "Checking formatting"
git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' \
  | xargs -r clang-format --dry-run --Werror
export QT_QPA_PLATFORM=offscreen
ctest --preset dev -j2
