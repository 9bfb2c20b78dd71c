#!/usr/bin/env bash
# package.sh [OUT]: builds the Debian packages from debian/ as Debian builds
# its own, and checks them. Each build starts from a clean copy of the tree
# (its tracked files and the new ones git does not ignore, as they are now).
#   1. dpkg-buildpackage -us -uc: the source package and both binary
#      packages, with the test suite, in OUT/a (default build-package/a);
#   2. lintian on its .changes, source and binaries: no error, no warning;
#   3. scripts/check_debs.sh: files, Depends, man pages, hardening;
#   4. apt-get install of each .deb, a run, and apt-get purge, leaving no file;
#   5. autopkgtest (debian/tests) with the null runner on this machine;
#   6. dpkg-buildpackage -b under nocheck in OUT/later/b (another path, at
#      another time, in another time zone): the same .deb bytes as step 1,
#      which also shows that no build folder reaches a binary or its debug
#      symbols.
# Steps 2 to 5 run while step 6 builds, and lintian beside steps 3 to 5.
# The step installs and removes tovrenna-cli and tovrenna-devnode, so it
# refuses to run where either is installed already.
# PACKAGE_JOBS sets the build's parallel= (default: the processor count).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
out=$(mkdir -p "${1:-build-package}" && cd "${1:-build-package}" && pwd)
jobs=${PACKAGE_JOBS:-$(nproc)}

name=$(dpkg-parsechangelog -S Source)
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
cmake_version=$(sed -n 's/^project(tovrenna-cli VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
if [ "$version" != "$cmake_version" ]; then
  echo "package: debian/changelog is at $version, CMakeLists.txt at $cmake_version" >&2
  exit 1
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
for pkg in tovrenna-cli tovrenna-devnode; do
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'installed'; then
    echo "package: $pkg is installed on this machine; this step installs and removes it (apt-get purge $pkg)" >&2
    exit 1
  fi
done

started=$(date +%s)
step() {
  echo "package: [$(($(date +%s) - started)) s] $*"
}

# fail_log LOG WHAT: prints the end of LOG and fails.
fail_log() {
  tail -n 60 "$1" >&2
  echo "package: $2 failed (the whole log: $1)" >&2
  exit 1
}

# export_tree DIR: a clean copy of the tree in DIR.
export_tree() {
  mkdir -p "$1"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1 && [ "$(git rev-parse --show-toplevel)" = "$top" ]; then
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do
        if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
      done |
      tar -c --null -T - -f - | tar -x -C "$1" -f -
  else
    tar -c --exclude='./build*' --exclude='./obj-*' -f - . | tar -x -C "$1" -f -
  fi
}

rm -rf "$out/a" "$out/later"
tree_a=$out/a/$name-$version
tree_b=$out/later/b/$name-$version

step "dpkg-buildpackage -us -uc in $tree_a (parallel=$jobs)"
export_tree "$tree_a"
(cd "$tree_a" && env -u DEB_BUILD_PROFILES DEB_BUILD_OPTIONS="parallel=$jobs" \
  dpkg-buildpackage -us -uc) >"$out/a/build.log" 2>&1 || fail_log "$out/a/build.log" "dpkg-buildpackage"
grep -E '^(100% tests passed|[0-9]+% tests passed, [0-9]+ tests failed)' "$out/a/build.log" | sed 's/^/package: ctest: /'
# Every compiler and linker line holds the hardening flags, each once:
# debhelper passes dpkg-buildflags' set, and cmake/hardening.cmake must not
# repeat it.
awk '
  / \/usr\/bin\/c\+\+ / && !/Check for working/ {
    delete n
    for (i = 1; i <= NF; i++) n[$i]++
    for (f in n)
      if (n[f] > 1 && f ~ /^-(fstack-protector-strong|fstack-clash-protection|fcf-protection|D_FORTIFY_SOURCE=[0-9]|Wformat|Werror=format-security|Wl,-z,relro|Wl,-z,now|pie|fPIE)$/) {
        print "package: " f " twice in: " $0; bad = 1
      }
    if (!n["-fstack-protector-strong"] || !n["-D_FORTIFY_SOURCE=2"]) { print "package: not hardened: " $0; bad = 1 }
    lines++
  }
  END { if (!lines) { print "package: no compiler line in the log"; bad = 1 }; exit bad }
' "$out/a/build.log" >&2 || exit 1
changes=$out/a/${name}_${version}_${arch}.changes
debs=("$out/a/tovrenna-cli_${version}_${arch}.deb" "$out/a/tovrenna-devnode_${version}_${arch}.deb")

# The second build, from another path, a second later at the least, while
# the checks below run.
sleep 1
export_tree "$tree_b"
# In a process group of its own, so that a failure below stops all of it.
setsid env -C "$tree_b" TZ=Pacific/Kiritimati DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_BUILD_PROFILES=nocheck \
  dpkg-buildpackage -us -uc -b >"$out/later/b/build.log" 2>&1 &
build_b=$!
trap 'kill -- "-$build_b" 2>/dev/null || true' EXIT

step "lintian --pedantic on $(basename "$changes"), while the checks below run"
lintian_status=0
lintian --pedantic --display-info --fail-on error,warning "$changes" >"$out/lintian.txt" 2>&1 &
lintian_pid=$!
trap 'kill -- "-$build_b" "$lintian_pid" 2>/dev/null || true' EXIT

step "checking the binary packages"
bash scripts/check_debs.sh "$out/a" "$tree_a"

step "apt-get install, run and purge"
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq --no-install-recommends)
log=$out/install.log
: >"$log"
"${apt[@]}" install "${debs[0]}" >>"$log" 2>&1 || fail_log "$log" "apt-get install ${debs[0]}"
if dpkg-query -W -f='${Status}' tovrenna-devnode 2>/dev/null | grep -q installed; then
  echo "package: installing the client brought the node along" >&2
  exit 1
fi
tovrenna-cli genkey >>"$log" 2>&1 || fail_log "$log" "the installed tovrenna-cli genkey"
[ "$(man -w tovrenna-cli)" = /usr/share/man/man1/tovrenna-cli.1.gz ] || fail_log "$log" "man -w tovrenna-cli"
bash -c 'source /usr/share/bash-completion/completions/tovrenna-cli && complete -p tovrenna-cli' >>"$log" 2>&1 ||
  fail_log "$log" "the installed bash completion"
"${apt[@]}" install "${debs[1]}" >>"$log" 2>&1 || fail_log "$log" "apt-get install ${debs[1]}"
tovrenna-devnode --help >>"$log" 2>&1 || fail_log "$log" "the installed tovrenna-devnode --help"
files=$(dpkg-query -L tovrenna-cli tovrenna-devnode)
"${apt[@]}" purge tovrenna-cli tovrenna-devnode >>"$log" 2>&1 || fail_log "$log" "apt-get purge"
for pkg in tovrenna-cli tovrenna-devnode; do
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'installed'; then
    echo "package: $pkg is still installed after apt-get purge" >&2
    exit 1
  fi
done
while IFS= read -r f; do
  if [ -f "$f" ] || [ -L "$f" ]; then
    echo "package: $f is left after apt-get purge" >&2
    exit 1
  fi
done <<<"$files"

step "autopkgtest with the null runner"
# Installs both packages here, runs debian/tests against them, and leaves them
# installed; they are purged after it.
rm -rf "$out/autopkgtest"
status=0
"${sudo[@]}" autopkgtest --output-dir "$out/autopkgtest" "$changes" -- null >"$out/autopkgtest.log" 2>&1 || status=$?
"${apt[@]}" purge tovrenna-cli tovrenna-devnode >>"$log" 2>&1 || fail_log "$log" "apt-get purge"
[ "$status" -eq 0 ] || fail_log "$out/autopkgtest.log" "autopkgtest (status $status)"
sed 's/^/package: autopkgtest: /' "$out/autopkgtest/summary"

step "lintian"
wait "$lintian_pid" || lintian_status=$?
trap 'kill -- "-$build_b" 2>/dev/null || true' EXIT
[ "$lintian_status" -eq 0 ] || fail_log "$out/lintian.txt" "lintian (status $lintian_status)"
grep -v '^running with root privileges' "$out/lintian.txt" | sed 's/^/package: lintian: /' || true
# Informational tags that still mean a binary is built or stripped worse
# than Debian's own.
if grep -E ': (hardening-[a-z-]+|binary-has-unneeded-section|unstripped-binary-or-object) ' "$out/lintian.txt"; then
  echo "package: lintian found the binaries less hardened or stripped than they should be" >&2
  exit 1
fi
if grep -Eq '^[EW]: ' "$out/lintian.txt"; then
  echo "package: lintian reports errors or warnings" >&2
  exit 1
fi

step "waiting for the second build"
status=0
wait "$build_b" || status=$?
trap - EXIT
[ "$status" -eq 0 ] || fail_log "$out/later/b/build.log" "the second dpkg-buildpackage"
compared=0
for a in "$out"/a/*.deb; do
  b=$out/later/b/$(basename "$a")
  [ -f "$b" ] || { echo "package: the second build made no $(basename "$a")" >&2; exit 1; }
  cmp -s "$a" "$b" || { echo "package: $(basename "$a") differs between $out/a and $out/later/b" >&2; exit 1; }
  compared=$((compared + 1))
done
debs_b=("$out"/later/b/*.deb)
if [ "${#debs_b[@]}" -ne "$compared" ]; then
  echo "package: the second build made more packages than the first" >&2
  exit 1
fi
step "$compared .deb files the same bytes from $tree_a and $tree_b"
made=("$out"/a/*.deb "$out"/a/*.dsc "$out"/a/*.tar.*)
step "done: ${made[*]##*/} in $out/a"
