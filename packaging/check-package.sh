#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks its name and control
# fields, unpacks it with dpkg-deb -x and runs the programs from there, and
# has lintian check it.
#   check-package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi

failed=0
problem() { echo "FAIL: $*" >&2; failed=1; }

deb="$work/out/brackwen_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
  echo "FAIL: no package $(basename "$deb"); cpack made: $(cd "$work/out" && ls)" >&2
  exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = brackwen ] || problem "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || problem "Version: $(field Version)"
[ "$(field Section)" = admin ] || problem "Section: $(field Section)"
[ "$(field Priority)" = optional ] || problem "Priority: $(field Priority)"
# The dependencies come from the libraries the binaries link (shlibdeps), plus
# the window-system plugins Qt loads at run time.
depends=$(field Depends)
names=$(sed -E 's/ \([^)]*\)//g; s/, /\n/g' <<<"$depends")
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libqt6charts6 libsqlcipher0 libmdb3 \
               qt6-qpa-plugins; do
  grep -qxF "$package" <<<"$names" || problem "Depends lacks $package: $depends"
done
# No maintainer scripts: the control archive holds the control file and checksums only.
members=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort | xargs)
[ "$members" = "control md5sums" ] || problem "control archive holds: $members"

# The unpacked programs run and print the version and the help.
root="$work/root"
dpkg-deb -x "$deb" "$root"
cli="$root/usr/bin/brackwen-cli"
out=$("$cli" --version 2>&1) || problem "brackwen-cli --version failed: $out"
[ "$out" = "brackwen-cli $version" ] || problem "brackwen-cli --version printed: $out"
out=$("$cli" --help 2>&1) || problem "brackwen-cli --help failed: $out"
for text in "Usage: brackwen-cli export DATABASE FILE" "brackwen-cli sync DATABASE FOLDER" \
            "BRACKWEN_DB_PASSWORD" "Exit codes:"; do
  grep -qF -- "$text" <<<"$out" || problem "brackwen-cli --help lacks: $text"
done
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$root/usr/bin/brackwen" --version 2>&1) \
  || problem "brackwen --version failed: $out"
[ "$out" = "brackwen $version" ] || problem "brackwen --version printed: $out"
# Without a display the desktop program says so in one line and ends.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work" \
      timeout 20 "$root/usr/bin/brackwen" 2>&1) && problem "brackwen ran without a display"
[ "$(wc -l <<<"$out")" -eq 1 ] && grep -qF "display" <<<"$out" \
  || problem "brackwen without a display printed: $out"
# bash-completion finds the completion where the package puts it.
completion="$root/usr/share/bash-completion/completions/brackwen-cli"
out=$(bash -c 'source "$1"; COMP_WORDS=(brackwen-cli ex); COMP_CWORD=1; _brackwen_cli
               echo "${COMPREPLY[*]}"' completion "$completion" 2>&1)
[ "$out" = "export" ] || problem "the packaged completion of brackwen-cli ex offers: $out"
for program in brackwen brackwen-cli; do
  file -b "$root/usr/bin/$program" | grep -q ', stripped' || problem "usr/bin/$program is not stripped"
done
# The sync service's unit where systemd looks for units, and its example settings.
for file in "usr/lib/systemd/system/brackwen-sync@.service" \
            usr/share/doc/brackwen/examples/sync.conf; do
  [ -f "$root/$file" ] || problem "the package lacks /$file"
done
# `man brackwen-cli` finds the page where the package puts it.
page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -M "$root/usr/share/man" brackwen-cli 2>&1) \
  || problem "man brackwen-cli finds no page in the package: $page"
# (man justifies the lines: the spaces are squeezed before the comparison)
grep -qF "brackwen-cli - export, import, copy and sync the SPHERE accounts" <<<"$(tr -s ' ' <<<"$page")" \
  || problem "man brackwen-cli shows: $(head -5 <<<"$page")"

# lintian reports every finding; an error fails the test.
lintian --fail-on error --display-info "$deb" || problem "lintian reports an error"

[ "$failed" -eq 0 ] && echo "Package $(basename "$deb") is sound"
exit "$failed"
