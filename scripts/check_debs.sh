#!/usr/bin/env bash
# check_debs.sh DIR SOURCE: checks the binary packages that dpkg-buildpackage
# left in DIR, built from the tree SOURCE, for what an operator gets:
#   - each package holds exactly its files (the client never the node);
#   - Depends is what dpkg-shlibdeps finds for the binary, and nothing else;
#   - the binaries run, and the man pages render without a warning;
#   - the binaries are built as Debian builds its own: position-independent,
#     read-only relocations bound at start, a stack protector, fortified
#     functions, no .comment, and hardening-check agrees;
#   - the copyright file's licence is the text of LICENSE.
# Called by scripts/package.sh.
set -euo pipefail

dir=$1
source=$(cd "$2" && pwd)
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "check_debs: $*" >&2
  exit 1
}

# files PACKAGE: the files (not folders) the package holds, one a line.
expected_files() {
  case $1 in
    tovrenna-cli)
      printf '%s\n' /usr/bin/tovrenna-cli \
        /usr/share/bash-completion/completions/tovrenna-cli \
        /usr/share/doc/tovrenna-cli/changelog.gz \
        /usr/share/doc/tovrenna-cli/copyright \
        /usr/share/fish/vendor_completions.d/tovrenna-cli.fish \
        /usr/share/man/man1/tovrenna-cli.1.gz \
        /usr/share/zsh/vendor-completions/_tovrenna-cli
      ;;
    tovrenna-devnode)
      printf '%s\n' /usr/bin/tovrenna-devnode \
        /usr/share/doc/tovrenna-devnode/changelog.gz \
        /usr/share/doc/tovrenna-devnode/copyright \
        /usr/share/man/man1/tovrenna-devnode.1.gz
      ;;
  esac
}

# check_elf BINARY: the hardening, by readelf and by hardening-check.
check_elf() {
  local bin=$1 name header dynamic segments dynsyms sections
  name=$(basename "$bin")
  # Read whole before grep -q, which may stop reading early.
  header=$(readelf -W -h "$bin")
  dynamic=$(readelf -W -d "$bin")
  segments=$(readelf -W -l "$bin")
  dynsyms=$(readelf -W --dyn-syms "$bin")
  sections=$(readelf -W -S "$bin")
  grep -Eq 'Type: +DYN ' <<<"$header" || fail "$name is not position-independent"
  grep -Eq '\(FLAGS_1\) +Flags:[A-Z ]* PIE' <<<"$dynamic" || fail "$name has no PIE flag"
  grep -Eq '\(FLAGS\) +[A-Z_ ]*BIND_NOW|\(FLAGS_1\) +Flags:[A-Z ]* NOW' <<<"$dynamic" ||
    fail "$name is not bound at start (-z now)"
  grep -Eq '^ +GNU_RELRO ' <<<"$segments" || fail "$name has no read-only relocations"
  grep -q ' __stack_chk_fail@' <<<"$dynsyms" || fail "$name has no stack protector"
  # Debian builds with GCC, whose fortified printf family glibc offers C++.
  grep -Eq ' __[a-z0-9_]+_chk@' <<<"$dynsyms" || fail "$name calls no fortified function"
  if grep -q '\.comment' <<<"$sections"; then
    fail "$name keeps its .comment section"
  fi
  # Its exit status also counts stack clash and control-flow protection,
  # which read as for Debian's own curl: the probes appear only in large
  # stack frames, and Debian 12's start files carry no CET mark.
  local report line
  report=$(hardening-check "$bin" || true)
  for line in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
              "Read-only relocations" "Immediate binding"; do
    grep -q "^ $line: yes" <<<"$report" || fail "hardening-check does not say yes to $line:"$'\n'"$report"
  done
}

for pkg in tovrenna-cli tovrenna-devnode; do
  deb=$dir/${pkg}_${version}_${arch}.deb
  [ -f "$deb" ] || fail "no $deb"
  root=$work/$pkg
  dpkg-deb -x "$deb" "$root"

  (cd "$root" && find . ! -type d | sed 's/^\.//' | LC_ALL=C sort) >"$work/files"
  if ! expected_files "$pkg" | LC_ALL=C sort | diff -u - "$work/files" >"$work/diff"; then
    fail "$pkg holds other files than it should (- missing, + extra):"$'\n'"$(cat "$work/diff")"
  fi

  # Run where the package's own debian/control is, as dh_shlibdeps runs it.
  bin=$root/usr/bin/$pkg
  shlibs=$(cd "$source" && dpkg-shlibdeps -O -e "$bin" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
  depends=$(dpkg-deb -f "$deb" Depends)
  [ -n "$shlibs" ] || fail "dpkg-shlibdeps found nothing for $pkg"
  [ "$depends" = "$shlibs" ] || fail "$pkg depends on '$depends', dpkg-shlibdeps finds '$shlibs'"

  "$bin" --help >/dev/null 2>&1 || fail "$pkg --help failed"
  page=$root/usr/share/man/man1/$pkg.1.gz
  # man passes --warnings on to groff; a fixed locale keeps complaints about
  # the environment out of the way.
  LC_ALL=C.UTF-8 MANPAGER=cat PAGER=cat MANWIDTH=80 man --warnings=w -l "$page" >"$work/man.out" 2>"$work/man.err" ||
    fail "man -l $pkg.1.gz failed: $(cat "$work/man.err")"
  [ ! -s "$work/man.err" ] || fail "man -l $pkg.1.gz warns: $(cat "$work/man.err")"
  grep -q "^ *$pkg - " "$work/man.out" || fail "$pkg.1.gz has no NAME line for $pkg"

  check_elf "$bin"
  echo "check_debs: $pkg: files, Depends ($depends), man page and hardening as they should be"
done

# The client's help goes to standard error.
usage=$("$work/tovrenna-cli/usr/bin/tovrenna-cli" help 2>&1 >/dev/null)
grep -q '^  tovrenna-cli ' <<<"$usage" || fail "the packaged tovrenna-cli prints no usage"

# The copyright file states the licence of LICENSE, word for word.
sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" >"$work/license"
sed -n '/^License: Expat$/,$p' "$work/tovrenna-cli/usr/share/doc/tovrenna-cli/copyright" |
  sed -n '/^ Permission is hereby granted/,$p' | sed 's/^ //; s/^\.$//' >"$work/copyright"
diff -u "$work/license" "$work/copyright" >"$work/diff" ||
  fail "debian/copyright's licence differs from LICENSE:"$'\n'"$(cat "$work/diff")"
grep -q "^Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")\$" "$source/debian/copyright" ||
  fail "debian/copyright does not name LICENSE's copyright holders"
