#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what arrives there: every
# file in its place and nothing else, the desktop entry and the AppStream
# metainfo valid, the icons at their sizes, the manual pages rendering without
# warnings, the bash completion completing, and the installed programs printing
# the version and the help without a display.
#   check-install.sh BUILD_DIR VERSION APP_ID
set -euo pipefail
build=$1 version=$2 app_id=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failed=0
problem() { echo "FAIL: $*" >&2; failed=1; }

sizes=(16 22 24 32 48 64 128 256)
expected=(
  bin/brackwen
  bin/brackwen-cli
  "share/applications/$app_id.desktop"
  "share/metainfo/$app_id.metainfo.xml"
  share/icons/hicolor/scalable/apps/brackwen.svg
  share/man/man1/brackwen.1.gz
  share/man/man1/brackwen-cli.1.gz
  share/bash-completion/completions/brackwen-cli
  share/doc/brackwen/copyright
  share/doc/brackwen/changelog.gz
  share/doc/brackwen/examples/sync.conf
  "lib/systemd/system/brackwen-sync@.service"
)
for size in "${sizes[@]}"; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/brackwen.png")
done
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || problem "not installed: $file"
done
extra=$(comm -13 <(printf '%s\n' "${expected[@]}" | sort) \
                 <(cd "$prefix" && find . -type f -printf '%P\n' | sort))
[ -z "$extra" ] || problem "installed but not expected: $extra"
for program in brackwen brackwen-cli; do
  [ -x "$prefix/bin/$program" ] || problem "not executable: bin/$program"
done

# Each PNG holds the size its folder names.
for size in "${sizes[@]}"; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/brackwen.png"
  [ -f "$png" ] || continue
  file -b "$png" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" \
    || problem "${size}x${size}/apps/brackwen.png is $(file -b "$png")"
done

# The desktop entry starts the installed program with the installed icon, in the
# Office menu.
desktop="$prefix/share/applications/$app_id.desktop"
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || problem "desktop-file-validate rejects $app_id.desktop"
  grep -qx 'Name=Brackwen Account Management' "$desktop" || problem "desktop entry: Name"
  grep -qx 'Exec=brackwen' "$desktop" || problem "desktop entry: Exec"
  grep -qx 'Icon=brackwen' "$desktop" || problem "desktop entry: Icon"
  grep -qx 'Categories=Office;Database;Qt;' "$desktop" || problem "desktop entry: Categories"
fi
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" || problem "appstreamcli rejects $app_id.metainfo.xml"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
    || problem "metainfo: launchable is not $app_id.desktop"
  grep -q '<screenshot type="default">' "$metainfo" || problem "metainfo: no screenshot"
fi

# The manual pages render without a warning and cover what the program offers.
for page in brackwen brackwen-cli; do
  file="$prefix/share/man/man1/$page.1.gz"
  [ -f "$file" ] || continue
  gzip -t "$file" || problem "$page.1.gz is not gzip"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || problem "man warns about $page.1: $warnings"
done
manual=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$prefix/share/man/man1/brackwen-cli.1.gz" 2>/dev/null | col -b)
for text in "brackwen-cli export [--verbose] DATABASE FILE" \
            "brackwen-cli import [--dry-run] [--verbose] DATABASE FILE" \
            "brackwen-cli copy [--replace] [--dry-run] SOURCE TARGET" "mariadb://USER@HOST[:PORT]/NAME" \
            "brackwen-cli sync [--dry-run] [--prefer SIDE] [--accept-gone] [--watch] [--interval SECONDS] DATABASE FOLDER" \
            "--help" "--version" "BRACKWEN_DB_PASSWORD" "BRACKWEN_DB_PASSWORD_FILE" "EXIT STATUS" \
            "systemctl enable --now brackwen-sync@sphere" "brackwen-cli $version"; do
  grep -qF -- "$text" <<<"$manual" || problem "the manual of brackwen-cli lacks: $text"
done
for code in 0 1 2 3; do
  grep -qE "^ +$code +[A-Z]" <<<"$manual" || problem "the manual of brackwen-cli lacks exit code $code"
done

# The sync service: a template unit that runs the watch with the settings of
# /etc/brackwen/sync-NAME.conf, whose example names every setting it uses.
unit="$prefix/lib/systemd/system/brackwen-sync@.service"
if [ -f "$unit" ]; then
  grep -qx 'EnvironmentFile=/etc/brackwen/sync-%i.conf' "$unit" || problem "unit: EnvironmentFile"
  grep -q '^ExecStart=brackwen-cli sync --watch ' "$unit" || problem "unit: ExecStart"
  grep -qx 'User=%i' "$unit" || problem "unit: User"
  for setting in BRACKWEN_DATABASE BRACKWEN_FOLDER BRACKWEN_INTERVAL BRACKWEN_PREFER \
                 BRACKWEN_DB_PASSWORD_FILE; do
    grep -q "$setting=" "$prefix/share/doc/brackwen/examples/sync.conf" \
      || problem "the example settings lack $setting"
  done
  # A setting given as $VAR is split at blanks; ${VAR} reaches the program as one argument.
  grep -qE '^ExecStart=.*\$[A-Za-z_]' "$unit" \
    && problem "unit: ExecStart splits a setting at blanks: $(grep '^ExecStart=' "$unit")"
  # systemd reads the unit without a complaint, checked as an instance with the
  # program found where the prefix put it, and with the README's drop-in of the
  # folders the service may write (its ini block).
  copy=$(mktemp -d)
  instance="$copy/brackwen-sync@check.service"
  sed "s|^ExecStart=brackwen-cli |ExecStart=$prefix/bin/brackwen-cli |" "$unit" >"$instance"
  mkdir "$instance.d"
  awk '/^```ini$/ { inside = 1; next } /^```$/ { if (inside) exit } inside' \
    "$(dirname "$0")/../README.md" >"$instance.d/folders.conf"
  grep -q '^ReadWritePaths=' "$instance.d/folders.conf" \
    || problem "the README shows no drop-in with ReadWritePaths="
  out=$(systemd-analyze verify --man=no "$instance" 2>&1) || problem "systemd-analyze verify failed: $out"
  [ -z "$out" ] || problem "systemd-analyze verify: $out"
  # Its sandbox: an exposure above 2.0 (of 10) means a protection went.
  out=$(systemd-analyze security --offline=true --threshold=20 "$instance" 2>&1) \
    || problem "systemd-analyze security rates the unit: $(grep 'Overall exposure' <<<"$out")"
  rm -rf "$copy"
fi

# The installed programs print the project's version; the desktop program does so
# without a display (the X11 platform with no DISPLAY would end a started window system).
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$prefix/bin/brackwen" --version 2>&1) \
  || problem "brackwen --version failed: $out"
[ "$out" = "brackwen $version" ] || problem "brackwen --version printed: $out"
out=$("$prefix/bin/brackwen-cli" --version 2>&1) || problem "brackwen-cli --version failed: $out"
[ "$out" = "brackwen-cli $version" ] || problem "brackwen-cli --version printed: $out"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$prefix/bin/brackwen" --help 2>&1) \
  || problem "brackwen --help failed: $out"
grep -qF "Usage: brackwen" <<<"$out" || problem "brackwen --help printed: $out"

# The completion, loaded as bash-completion loads it, offers a command's options.
completion="$prefix/share/bash-completion/completions/brackwen-cli"
if [ -f "$completion" ]; then
  out=$(bash -c 'source "$1"; COMP_WORDS=(brackwen-cli import --); COMP_CWORD=2; _brackwen_cli
                 echo "${COMPREPLY[*]}"' completion "$completion" 2>&1)
  [ "$out" = "--dry-run --verbose --help" ] || problem "the completion of import -- offers: $out"
fi

[ "$failed" -eq 0 ] && echo "Installed files are complete and valid"
exit "$failed"
