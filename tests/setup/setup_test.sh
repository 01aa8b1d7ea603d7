#!/usr/bin/env bash
# tools/setup against fake dpkg-query, apt-cache, apt-get, sudo and id, so
# every way of installing is tried without touching the machine's packages.
# Usage: setup_test.sh SOURCE_DIR
set -uo pipefail
setup=$1/tools/setup
readme=$1/README.md
bash=$(command -v bash)
work=$(mktemp -d "${TMPDIR:-/tmp}/zantor-setup.XXXXXX")
trap 'rm -rf "$work"' EXIT
fake=$work/bin
mkdir -p "$fake"

# FAKE_MISSING: packages not installed ("*" for all). FAKE_UNKNOWN: packages the package
# lists know only after an update. FAKE_FAILS: installs that fail (counted
# down). FAKE_UID: the user. FAKE_SUDO: whether sudo is there.
cat >"$fake/dpkg-query" <<'SH'
#!/bin/bash
status=0
for p in "${@:3}"; do
  if [[ $FAKE_MISSING == "*" || " $FAKE_MISSING " == *" $p "* ]]; then
    echo "dpkg-query: no packages found matching $p" >&2
    status=1
  else
    printf '%s:installed ' "$p"
  fi
done
exit $status
SH
cat >"$fake/apt-cache" <<'SH'
#!/bin/bash
[ -e "$WORK/updated" ] || [[ " $FAKE_UNKNOWN " != *" $2 "* ]]
SH
cat >"$fake/apt-get" <<'SH'
#!/bin/bash
echo "${FAKE_VIA:-}apt-get $*" >>"$WORK/log"
case " $* " in
  *" update "*) : >"$WORK/updated" ;;
  *" install "*)
    fails=$(<"$WORK/fails")
    if [ "$fails" -gt 0 ]; then
      echo $((fails - 1)) >"$WORK/fails"
      exit 100
    fi ;;
esac
SH
cat >"$fake/id" <<'SH'
#!/bin/bash
echo "$FAKE_UID"
SH
cat >"$fake/sudo" <<'SH'
#!/bin/bash
FAKE_VIA="sudo " exec "$@"
SH
chmod +x "$fake"/*

apt="apt-get -q -o DPkg::Lock::Timeout=300"
failures=0
expect() {
  if [ "$3" != "$4" ]; then
    printf '%s: %s\n  got:  %s\n  want: %s\n' "$1" "$2" "$3" "$4"
    failures=$((failures + 1))
  fi
}
# name | uid | sudo | missing | unknown | fails | status | stdout | stderr | apt-get calls
cases=(
  "all installed|0|y||||0|||"
  "root installs|0|y|nlohmann-json3-dev crashmail|||0|tools/setup: installing nlohmann-json3-dev crashmail||$apt install -y nlohmann-json3-dev crashmail"
  "root, lists without the package|0|y|crashmail|crashmail||0|tools/setup: installing crashmail||$apt update;$apt install -y crashmail"
  "root, lists out of date|0|y|cmake||1|0|tools/setup: installing cmake||$apt install -y cmake;$apt update;$apt install -y cmake"
  "root, install fails|0|y|cmake||2|100|tools/setup: installing cmake||$apt install -y cmake;$apt update;$apt install -y cmake"
  "root, install fails after an update|0|y|crashmail|crashmail|1|100|tools/setup: installing crashmail||$apt update;$apt install -y crashmail"
  "user with sudo|1000|y|crashmail|||0|tools/setup: installing crashmail||sudo $apt install -y crashmail"
  "user without sudo|1000|n|cmake crashmail|||1||tools/setup: missing Debian packages; as root run: apt-get install cmake crashmail|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name uid sudo missing unknown fails want_status want_out want_err want_log <<<"$c"
  rm -f "$work/log" "$work/updated" "$fake/sudo.off"
  echo "${fails:-0}" >"$work/fails"
  [ "$sudo" = n ] && mv "$fake/sudo" "$fake/sudo.off"
  WORK=$work FAKE_UID=$uid FAKE_MISSING=$missing FAKE_UNKNOWN=$unknown PATH=$fake \
    "$bash" "$setup" >"$work/out" 2>"$work/err"
  status=$?
  [ -e "$fake/sudo.off" ] && mv "$fake/sudo.off" "$fake/sudo"
  got_log=$(paste -sd';' "$work/log" 2>/dev/null)
  expect "$name" status "$status" "$want_status"
  expect "$name" stdout "$(<"$work/out")" "$want_out"
  expect "$name" stderr "$(<"$work/err")" "$want_err"
  expect "$name" apt-get "$got_log" "$want_log"
done
# With nothing installed and no way to install, the line names what the
# task needs: try-sample's build never pulls in the compilers and checkers
# of the fuzz targets and the lint, the default (the tests) neither; every
# package of every task is named in the README.
mv "$fake/sudo" "$fake/sudo.off"
missing_for() {
  WORK=$work FAKE_UID=1000 FAKE_MISSING='*' PATH=$fake "$bash" "$setup" "$@" 2>"$work/err"
  sed -n 's/.*apt-get install //p' "$work/err"
}
expect "task build" names "$(missing_for build)" "cmake make g++ libarchive-dev"
expect "task test" names "$(missing_for)" \
  "cmake make g++ libarchive-dev libgtest-dev libgmock-dev nlohmann-json3-dev groff-base man-db "\
"dpkg-dev crashmail binkd zip"
for task in "lint clang-tidy" "lint clang-format" "fuzz clang" "fuzz libclang-rt-dev" \
            "fuzz libarchive-dev" "bench libbenchmark-dev"; do
  read -r t p <<<"$task"
  expect "task $t" "names $p" "$([[ " $(missing_for "$t") " == *" $p "* ]] && echo yes)" yes
done
all=$(missing_for all)
for p in $(missing_for build lint fuzz bench test); do
  [[ " $all " == *" $p "* ]] || expect "task all" "names $p" no yes
done
for p in $all; do
  grep -q "\`$p\`" "$readme" || expect README "names $p" no yes
done
WORK=$work FAKE_UID=1000 FAKE_MISSING='' PATH=$fake "$bash" "$setup" nosuch 2>/dev/null
expect "unknown task" status $? 2

[ $failures -eq 0 ] && echo "all ${#cases[@]} cases pass"
exit $((failures > 0))
