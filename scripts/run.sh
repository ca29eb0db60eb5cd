#!/usr/bin/env bash
# Installs what is missing, builds, makes the sample database and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

# The program opens windows: without a display, say so before anything is built
# ("--help" and "--version" need none; nor do Qt platforms such as offscreen).
needs_display=yes
for argument in "$@"; do
  case $argument in --help | -h | --version) needs_display=no ;; esac
done
case ${QT_QPA_PLATFORM:-} in '' | xcb* | wayland*) ;; *) needs_display=no ;; esac
if [ "$needs_display" = yes ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: brackwen needs a graphical display, and none was found (neither DISPLAY nor" \
       "WAYLAND_DISPLAY is set). Run this in a desktop session (or under xvfb-run); from a" \
       "shell, build with 'cmake --preset release && cmake --build --preset release' and use" \
       "build/release/src/brackwen-cli." >&2
  exit 1
fi

scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
echo "Sample database: $PWD/build/release/sample/sample-accounts.db (no password)"
exec build/release/src/brackwen "$@"
