#!/usr/bin/env bash
# Builds the Debian package brackwen_<version>_<architecture>.deb from scratch:
# its own build folder (build/package, emptied first), release configuration,
# no tests or benchmarks, Debian's hardening flags. The package is left in the
# project's top folder; install it with `apt install ./brackwen_<version>_<architecture>.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
rm -rf build/package

# The compiler and linker flags Debian builds its own packages with
# (fortified functions, stack protector, read-only relocations, bind now).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS

cmake --preset package
cmake --build --preset package
cpack --preset package
deb=$(find build/package -maxdepth 1 -name 'brackwen_*.deb' -newer build/package/CMakeCache.txt)
[ "$(wc -l <<<"$deb")" -eq 1 ] && [ -n "$deb" ] || { echo "no package was made" >&2; exit 1; }
cp "$deb" .
echo "Package: $PWD/$(basename "$deb")"
