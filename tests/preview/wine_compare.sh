#!/usr/bin/env bash
# The Windows build of brindle-preview, run under Wine, must print what the native build prints:
# the same plugin messages through the Windows C runtime, the same report, table and exit status.
# The native build predicts the Windows C runtime's text mode (CR LF, CTRL+Z), so the golden files
# with those bytes must read the same under both.
# Usage: wine_compare.sh WINDOWS_EXE NATIVE_EXE FILES_DIR GOLDEN_DIR
set -uo pipefail
win=$1
native=$2
files=$3
golden=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$files"/*.ini "$golden"/*.ini "$work"/
cd "$work"
failed=0
# Judges the two runs just made: judge LABEL WIN_STATUS NATIVE_STATUS; false, having said why, when
# they differ.
judge() {
    tr -d '\r' <win.out >win.out.lf
    tr -d '\r' <win.err >win.err.lf
    if [ "$2" -ne "$3" ]; then
        echo "FAIL $1: exit status $2 under Wine, $3 natively"
    elif ! diff -u native.out win.out.lf || ! diff -u native.err win.err.lf; then
        echo "FAIL $1: output differs (- native, + Windows)"
    else
        return 0
    fi
    failed=1
    return 1
}
run_case() {
    "$root/tools/wine-run" "$win" "$@" >win.out 2>win.err </dev/null
    local win_status=$?
    "$native" "$@" >native.out 2>native.err </dev/null
    local native_status=$?
    judge "$*" "$win_status" "$native_status" || return 0
    if [ ! -s native.out ]; then
        echo "FAIL $*: no output at all"
        failed=1
    else
        echo "ok   $* (exit $native_status)"
    fi
}
# The same through a pipe, as "-": the Windows build must read it in binary, CR and CTRL+Z alike.
run_piped() {
    cat "$input" | "$root/tools/wine-run" "$win" - "$@" >win.out 2>win.err
    local win_status=$?
    cat "$input" | "$native" - "$@" >native.out 2>native.err
    local native_status=$?
    judge "- (a pipe of $input)" "$win_status" "$native_status" || return 0
    echo "ok   - (a pipe of $input) (exit $native_status)"
}
for input in ctrl_z_in_the_middle.ini notepad_bom_crlf.ini utf16_le_bom.ini cr_only_line_ends.ini; do
    run_piped
done
run_case broken.ini
run_case --csv three_ranges.ini
run_case --all three_ranges.ini
run_case no-such-file.ini
for file in "$golden"/*.ini; do
    run_case "$(basename "$file")"
done
exit $failed
