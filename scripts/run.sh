#!/usr/bin/env bash
# Installs what is missing, builds, makes the sample database and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
echo "Sample database: $PWD/build/release/sample/sample-accounts.db (no password)"
exec build/release/src/brackwen "$@"
