#!/usr/bin/env bash
# Runs the sync's seeded random sequences (tests/sync/SyncSequence.h) for N
# seeds from FIRST (1 unless given) with the built test program, and prints
# each failing seed with the fewest of its steps found that still fail it,
# and how to run them again.
#
#   scripts/sync-sequences.sh 200           seeds 1 to 200
#   scripts/sync-sequences.sh 50 1000       seeds 1000 to 1049
#
# The database is a file; with BRACKWEN_TEST_BACKEND=server it is on a MariaDB
# server the test program starts for the run. Further settings, passed on:
#   BRACKWEN_SYNC_SHRINK=TRIES   runs spent shrinking each failure (150; 0: none)
#   BRACKWEN_SYNC_WITHOUT=gm-delete,staff-rename   step kinds never drawn
#   BRACKWEN_SYNC_IGNORE=section-without-password  checks not made
#   BRACKWEN_SYNC_STEPS=150-300  how many steps a seed makes
# Exits non-zero when a seed fails.
set -euo pipefail

count=${1:?usage: sync-sequences.sh N [FIRST]}
first=${2:-1}
cd "$(dirname "$0")/.."
program=${BRACKWEN_TEST_PROGRAM:-build/dev/tests/test_sync}
if [ ! -x "$program" ]; then
  echo "sync-sequences: no $program; build it with: cmake --build --preset dev --target test_sync" >&2
  exit 2
fi
arguments=(--gtest_filter='SyncSequenceRun.*')
if [ "${BRACKWEN_TEST_BACKEND:-}" = server ]; then
  arguments+=(--brackwen-backend=server)
fi

output=$(mktemp)
trap 'rm -f "$output"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export BRACKWEN_SYNC_SEEDS=$count BRACKWEN_SYNC_FIRST_SEED=$first
export BRACKWEN_SYNC_SHRINK=${BRACKWEN_SYNC_SHRINK:-150}
unset BRACKWEN_SYNC_SEED BRACKWEN_SYNC_KEEP
status=0
"$program" "${arguments[@]}" >"$output" 2>&1 || status=$?

# Each failure's report runs from its "seed N: RULE at ..." line to "----".
awk '/^seed [0-9]+: [a-z-]+ at /{shown=1} shown{print} /^----$/{shown=0}' "$output"
held=$(grep -c '^seed [0-9]*: held$' "$output" || true)
failed=$(grep '^seed [0-9]*: FAILED ' "$output" || true)
echo "== $held of $count seeds held"
if [ -n "$failed" ]; then
  echo "== failed, by rule:"
  echo "$failed" | awk '{print $4}' | sort | uniq -c | sort -rn
  echo "== failed seeds: $(echo "$failed" | awk '{print $2}' | tr -d : | tr '\n' ' ')"
fi
if [ "$status" -ne 0 ] && [ -z "$failed" ]; then
  echo "== the test program ended with status $status:" >&2
  tail -20 "$output" >&2
fi
exit "$status"
