#!/bin/sh
# Runs an example program with empty standard input and checks that it ends with
# code 0 and prints every expected line.
#   run_example.sh <expected line>... -- <program> [argument...]
expected_file=$(mktemp) && output=$(mktemp) || exit 1
trap 'rm -f "$expected_file" "$output"' EXIT
while [ $# -gt 0 ] && [ "$1" != "--" ]; do printf '%s\n' "$1" >>"$expected_file"; shift; done
[ "$1" = "--" ] && shift || { echo "run_example.sh: no program" >&2; exit 2; }
"$@" </dev/null >"$output"
code=$?
sed -i 's/\r$//' "$output"  # a Windows program's text-mode line ends
cat "$output"
[ "$code" -eq 0 ] || { echo "run_example.sh: $1 ended with code $code" >&2; exit 1; }
while IFS= read -r line; do
  grep -qxF -- "$line" "$output" || { echo "run_example.sh: missing line: $line" >&2; exit 1; }
done <"$expected_file"
