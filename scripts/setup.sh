#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the
# demo need. Idempotent: when everything is present it changes nothing and
# touches no network.
set -euo pipefail

packages=(
  # toolchain
  g++ clang-14 libclang-rt-14-dev cmake ninja-build pkgconf
  # libraries
  libcurl4-openssl-dev libssl-dev libsecp256k1-dev zlib1g-dev liburiparser-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  # test servers and tools: TLS/HTTP/2 (nginx), man page checks, benchmarks
  nginx-light openssl curl jq python3 groff-base man-db hyperfine time procps
  # the Debian package (dpkg-shlibdeps, its checker) and the completions' shells
  dpkg-dev lintian zsh fish
  # hardening-check, for the packaged binary
  devscripts
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "setup: installing ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
