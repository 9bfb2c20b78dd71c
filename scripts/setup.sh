#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks, the
# demo and the Debian packages' checks need. Idempotent: when everything is
# present it changes nothing and touches no network.
#
# What the build and its test suite need is the Build-Depends of
# debian/control, the one list of it: dpkg-checkbuilddeps checks it and
# `apt-get build-dep` installs it, both reading the file as dpkg-buildpackage
# does (with build-essential, the compiler). Listed here is only what other
# builds and tools need on top.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # the sanitizer and fuzzing builds
  clang-14 libclang-rt-14-dev
  # benchmarks (and python3 for ./do test's processor list)
  libbenchmark-dev hyperfine jq curl time python3 procps
  # building the Debian packages and checking them: dpkg-buildpackage,
  # lintian, autopkgtest, hardening-check (devscripts), man
  dpkg-dev debhelper fakeroot lintian autopkgtest devscripts man-db
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
build_deps_met=false
if command -v dpkg-checkbuilddeps >/dev/null && dpkg-checkbuilddeps debian/control 2>/dev/null; then
  build_deps_met=true
fi

if [ ${#missing[@]} -eq 0 ] && $build_deps_met; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq --no-install-recommends)
"${sudo[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  "${apt[@]}" install "${missing[@]}" >/dev/null
fi
if ! $build_deps_met; then
  echo "setup: installing the Build-Depends of debian/control" >&2
  "${apt[@]}" build-dep ./ >/dev/null
fi
