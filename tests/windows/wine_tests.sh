#!/bin/sh
# The Wine tests of the Windows build, one command per test:
#
#   wine_tests.sh start-prefix | stop-server | tables | platform-loader |
#                 run-matches-linux | failed-runs | lookalike-gauge | cancel
#
# BCPOLAR_WINDOWS_BUILD is the Windows build directory (bin/ holds the .exe
# and .dll files); BCPOLAR_LINUX_BUILD the Linux build for the comparison.
# Each test works in its own directory under wine-tests/ of the build.
#
# Line ends: the Windows build ends every line of the module's text files
# (RESULT.TXT, the graph files, VELTA.ERR, TMPERR.TMP) with CR LF, as Windows
# hosts expect: the files are written in text mode. The Linux build ends
# them with LF. The tests require CR LF on every line of the Windows files
# and compare the contents with the line ends taken off.
set -eu

: "${BCPOLAR_WINDOWS_BUILD:?the Windows build directory}"
BCPOLAR_LINUX_BUILD=${BCPOLAR_LINUX_BUILD:-}
bin=$BCPOLAR_WINDOWS_BUILD/bin
scratch_root=$BCPOLAR_WINDOWS_BUILD/wine-tests

# Headless Wine with a prefix and home of its own inside the build tree.
export WINEPREFIX="$BCPOLAR_WINDOWS_BUILD/wine-prefix"
export HOME="$BCPOLAR_WINDOWS_BUILD/wine-home"
export WINEDEBUG=-all,err+module
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "ok"
}

# A fresh directory for one test: $scratch_root/NAME.
fresh_dir() {
  rm -rf "${scratch_root:?}/$1"
  mkdir -p "$scratch_root/$1"
  echo "$scratch_root/$1"
}

windows_path() { winepath -w "$1" 2>/dev/null; }

# An installation of the module in DIR: bcpolar.exe and bcpolar.dll, and as
# dialex4.dll the library GAUGE (a file in bin/), or no gauge for "none".
install_module() {
  mkdir -p "$1"
  cp "$bin/bcpolar.exe" "$bin/bcpolar.dll" "$1/"
  if [ "$2" != none ]; then cp "$bin/$2" "$1/dialex4.dll"; fi
}

# Writes the inputs of run case CASE (line ends ENDS) into DIR.
# Wine now and then fails to start a program while other tests start
# theirs; the inputs only set a test up, so a failed start gets one more try.
make_inputs() {
  (cd "$1" && wine "$bin/make_inputs.exe" "$2" "$3") ||
    (cd "$1" && wine "$bin/make_inputs.exe" "$2" "$3") || fail "make_inputs $2 $3"
}

# Runs bcpolar.exe of installation INSTALL in working directory DIR; the
# program's own output goes to DIR/../NAME.log.
run_windows() {
  log="$(dirname "$2")/$(basename "$2").log"
  wine "$1/bcpolar.exe" run-dir "$(windows_path "$2")" >"$log" 2>&1 ||
    fail "bcpolar.exe run-dir $2 exited with $? (see $log)"
}

# True when every line of FILE ends with CR LF (an empty file passes).
all_lines_crlf() {
  [ "$(tr -cd '\n' <"$1" | wc -c)" -eq "$(grep -c "$(printf '\r')\$" "$1" || true)" ] &&
    [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' -o ! -s "$1" ]
}

# FILE without CRs, line 6 (the date and time of the run) masked when MASK.
normalized() {
  if [ "$2" = mask ]; then
    tr -d '\r' <"$1" | sed '6s/.*/<date line>/'
  else
    tr -d '\r' <"$1"
  fi
}

# FILE in DIR must hold exactly the lines LINE..., each ended by CR LF.
expect_file_lines() {
  dir=$1
  file=$2
  shift 2
  expected=$(for line in "$@"; do printf '%s\r\n' "$line"; done | od -An -c)
  if [ ! -f "$dir/$file" ]; then
    fail "$dir: no $file (expected \"$*\")"
  elif [ "$(od -An -c <"$dir/$file")" != "$expected" ]; then
    fail "$dir: $file holds [$(cat -A "$dir/$file" | tr '\n' ' ')], expected the lines [$*] with CR LF"
  fi
}

cmd_start_prefix() {
  mkdir -p "$HOME" "$scratch_root"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the Wine prefix $WINEPREFIX"
    wineboot -i >"$BCPOLAR_WINDOWS_BUILD/wineboot.log" 2>&1 || true
    wineserver -w
    [ -f "$WINEPREFIX/system.reg" ] || { echo "no Wine prefix: see wineboot.log"; exit 1; }
  fi
  # A server kept alive between the tests makes each run take a fraction
  # of a second. The first Wine program also starts Wine's background
  # services, which keep the output of that program open until the server
  # ends: start them here, writing to a file, never to a test's pipe.
  log=$BCPOLAR_WINDOWS_BUILD/wineserver.log
  wineserver -p30 >"$log" 2>&1 </dev/null
  wine cmd /c exit >>"$log" 2>&1 </dev/null || { echo "Wine does not run a program: see $log"; exit 1; }
  echo ok
}

cmd_stop_server() {
  wineserver -k >/dev/null 2>&1 || true
  echo ok
}

# Exports and imports through the PE tables.
cmd_tables() {
  objdump=${BCPOLAR_OBJDUMP:-}
  [ -n "$objdump" ] || objdump=x86_64-w64-mingw32-objdump
  exports() {
    "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
      sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort | tr '\n' ' '
  }
  imports() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u; }
  check_exports() {
    if [ "$(exports "$bin/$1")" != "$2" ]; then
      fail "$1 exports [$(exports "$bin/$1")], expected [$2]"
    fi
  }
  check_exports bcpolar.dll "TAVEN4 "
  check_exports dialex4.dll "GAUGE UPDATE "
  check_exports testgauge.dll "GAUGE UPDATE "
  check_exports testgauge_nogauge.dll "UPDATE "
  check_exports testgauge_noupdate.dll "GAUGE "
  # Only DLLs that come with Windows: no compiler runtime DLL.
  for file in bcpolar.dll dialex4.dll bcpolar.exe testgauge.dll; do
    list=$(imports "$bin/$file")
    [ -n "$list" ] || fail "$file: no import table found"
    for dll in $list; do
      case $(echo "$dll" | tr 'A-Z' 'a-z') in
        kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
        *) fail "$file imports $dll, not a system DLL" ;;
      esac
    done
  done
  finish
}

cmd_platform_loader() {
  (cd "$bin" && wine "$bin/platform_windows_check.exe") || fail "platform_windows_check.exe"
  finish
}

# A run of each case through bcpolar.exe gives the files of the Linux build.
# The Windows runs read options written with CR LF (what a Windows host
# writes) in one case and with LF in the other.
cmd_run_matches_linux() {
  if [ -z "$BCPOLAR_LINUX_BUILD" ]; then
    echo "skipped: configure with -DBCPOLAR_LINUX_BUILD=DIR to compare with a Linux build"
    exit 77
  fi
  linux_cli=$BCPOLAR_LINUX_BUILD/bin/bcpolar
  [ -x "$linux_cli" ] || { echo "FAILED: no Linux build at $linux_cli"; exit 1; }
  top=$(fresh_dir run_matches_linux)
  for case_and_ends in sorensen:crlf releuclid:lf; do
    run_case=${case_and_ends%%:*}
    ends=${case_and_ends#*:}
    linux=$top/$run_case.linux
    windows=$top/$run_case.windows
    mkdir -p "$linux" "$windows"
    make_inputs "$linux" "$run_case" lf
    make_inputs "$windows" "$run_case" "$ends"
    "$linux_cli" run-dir "$linux" >"$linux.log" 2>&1 || fail "Linux run of $run_case (see $linux.log)"
    run_windows "$bin" "$windows"
    for dir in "$linux" "$windows"; do
      [ ! -f "$dir/VELTA.ERR" ] || fail "$dir: the run failed: $(tr -d '\r' <"$dir/VELTA.ERR" | tr '\n' ' ')"
    done
    [ -s "$linux/RESULT.TXT" ] || fail "$run_case: the Linux run wrote no RESULT.TXT"
    [ -s "$linux/GRAPHROW.GPH" ] || fail "$run_case: the Linux run wrote no GRAPHROW.GPH"
    [ -s "$linux/GRAPHCOL.GPH" ] || fail "$run_case: the Linux run wrote no GRAPHCOL.GPH"
    # The same files in both directories.
    if [ "$(cd "$linux" && ls)" != "$(cd "$windows" && ls)" ]; then
      fail "$run_case: files differ: Linux [$(cd "$linux" && ls | tr '\n' ' ')]" \
        "Windows [$(cd "$windows" && ls | tr '\n' ' ')]"
    fi
    for file in RESULT.TXT GRAPHROW.GPH GRAPHCOL.GPH; do
      [ -f "$linux/$file" ] && [ -f "$windows/$file" ] || continue
      mask=keep
      [ "$file" = RESULT.TXT ] && mask=mask
      all_lines_crlf "$windows/$file" || fail "$run_case: $file of the Windows run has lines without CR LF"
      ! grep -q "$(printf '\r')" "$linux/$file" || fail "$run_case: $file of the Linux run holds CRs"
      normalized "$linux/$file" $mask >"$linux.$file.cmp"
      normalized "$windows/$file" $mask >"$windows.$file.cmp"
      if ! cmp -s "$linux.$file.cmp" "$windows.$file.cmp"; then
        fail "$run_case: $file differs from the Linux build's:"
        diff "$linux.$file.cmp" "$windows.$file.cmp" | head -20 || true
      fi
    done
  done
  finish
}

# A gauge library that is missing or lacks an export stops the run with
# 178 or 179 before any other file is written; an options file cut short
# fails with 15 and leaves TMPERR.TMP.
cmd_failed_runs() {
  top=$(fresh_dir failed_runs)
  for row in "none:Could not use dialex4.dll -- incomplete copy." \
    "testgauge_nogauge.dll:Could not get addresses from dialex4.dll." \
    "testgauge_noupdate.dll:Could not get addresses from dialex4.dll."; do
    gauge=${row%%:*}
    message=${row#*:}
    install_module "$top/$gauge.install" "$gauge"
    work=$top/$gauge.work
    mkdir -p "$work"
    make_inputs "$work" sorensen crlf
    run_windows "$top/$gauge.install" "$work"
    expect_file_lines "$work" VELTA.ERR "$message"
    [ ! -e "$work/RESULT.TXT" ] || fail "$gauge: RESULT.TXT was written"
  done
  work=$top/options.work
  mkdir -p "$work"
  make_inputs "$work" sorensen crlf
  # Up to the value line of item 86: item 87 is missing.
  head -n 182 "$work/VELTA4.TMP" >"$work/VELTA4.CUT" && mv "$work/VELTA4.CUT" "$work/VELTA4.TMP"
  run_windows "$bin" "$work"
  expect_file_lines "$work" VELTA.ERR "Check for possible" \
    " mixed or multiple version numbers of VELTA." "Error reading VELTA options file." "Item:    87"
  expect_file_lines "$work" TMPERR.TMP "" "" " Error reading VELTAWIN.TMP, item: 87"
  finish
}

# A dialex4.dll in the working directory is never loaded: not when the
# installation has none (the run fails with 178), not when it has one.
cmd_lookalike_gauge() {
  top=$(fresh_dir lookalike_gauge)
  for installed in none testgauge.dll; do
    install_module "$top/$installed.install" "$installed"
    work=$top/$installed.work
    mkdir -p "$work"
    make_inputs "$work" sorensen crlf
    cp "$bin/lookalike_gauge.dll" "$work/dialex4.dll"
    run_windows "$top/$installed.install" "$work"
    [ ! -e "$work/PLANTED.MRK" ] || fail "installed $installed: the planted dialex4.dll was loaded"
    if [ "$installed" = none ]; then
      expect_file_lines "$work" VELTA.ERR "Could not use dialex4.dll -- incomplete copy."
    else
      [ ! -e "$work/VELTA.ERR" ] || fail "installed $installed: $(tr -d '\r' <"$work/VELTA.ERR")"
      [ -s "$work/RESULT.TXT" ] || fail "installed $installed: no RESULT.TXT"
    fi
  done
  # The marker does show a load: the look-alike installed beside the module
  # is loaded and writes it into the working directory.
  install_module "$top/lookalike.install" lookalike_gauge.dll
  mkdir -p "$top/lookalike.work"
  make_inputs "$top/lookalike.work" sorensen crlf
  run_windows "$top/lookalike.install" "$top/lookalike.work"
  [ -e "$top/lookalike.work/PLANTED.MRK" ] || fail "the look-alike beside the module left no marker"
  finish
}

# The test gauge sets the cancel flag at a chosen call: the run ends with
# 50 and calls the gauge no more.
cmd_cancel() {
  top=$(fresh_dir cancel)
  install_module "$top/install" testgauge.dll
  # A whole run first, to count its gauge calls.
  mkdir -p "$top/full"
  make_inputs "$top/full" releuclid crlf
  BCPOLAR_TEST_GAUGE_LOG=$(windows_path "$top/full.gauge")
  export BCPOLAR_TEST_GAUGE_LOG
  run_windows "$top/install" "$top/full"
  [ ! -e "$top/full/VELTA.ERR" ] || fail "the uncancelled run failed: $(tr -d '\r' <"$top/full/VELTA.ERR")"
  total=$(wc -l <"$top/full.gauge" 2>/dev/null || echo 0)
  [ "$total" -ge 3 ] || fail "the uncancelled run called the gauge $total times"
  head -1 "$top/full.gauge" | grep -q '^UPDATE Reading main matrix\.\.\.' ||
    fail "the first gauge call was not the caption \"Reading main matrix...\""
  for at in 1 2 $((total / 2)) $((total - 1)); do
    [ "$at" -ge 1 ] || continue
    work=$top/at$at
    mkdir -p "$work"
    make_inputs "$work" releuclid crlf
    BCPOLAR_TEST_GAUGE_LOG=$(windows_path "$work.gauge")
    BCPOLAR_TEST_GAUGE_CANCEL_AT=$at
    export BCPOLAR_TEST_GAUGE_LOG BCPOLAR_TEST_GAUGE_CANCEL_AT
    run_windows "$top/install" "$work"
    unset BCPOLAR_TEST_GAUGE_CANCEL_AT
    # Where the cancel falls decides the context line before the message.
    [ "$(tail -n 1 "$work/VELTA.ERR" 2>/dev/null)" = "$(printf 'Program interrupted by user.\r')" ] ||
      fail "cancel at call $at: VELTA.ERR does not end with \"Program interrupted by user.\""
    all_lines_crlf "$work/VELTA.ERR" || fail "cancel at call $at: VELTA.ERR has lines without CR LF"
    calls=$(wc -l <"$work.gauge" 2>/dev/null || echo 0)
    [ "$calls" -eq "$at" ] || fail "cancel at call $at: the gauge was called $calls times"
  done
  finish
}

case ${1:-} in
  start-prefix) cmd_start_prefix ;;
  stop-server) cmd_stop_server ;;
  tables) cmd_tables ;;
  platform-loader) cmd_platform_loader ;;
  run-matches-linux) cmd_run_matches_linux ;;
  failed-runs) cmd_failed_runs ;;
  lookalike-gauge) cmd_lookalike_gauge ;;
  cancel) cmd_cancel ;;
  *)
    echo "usage: $0 start-prefix|stop-server|tables|platform-loader|run-matches-linux|failed-runs|lookalike-gauge|cancel" >&2
    exit 2
    ;;
esac
