#!/usr/bin/env bash
# Fails when a tracked C++ source is not formatted as .clang-format says, and
# names the files. Run from anywhere; needs clang-format (Debian: clang-format).
#   tools/check-format.sh        check
#   tools/check-format.sh --fix  format the files in place
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=""
for candidate in clang-format clang-format-14 clang-format-15 clang-format-16; do
  if command -v "$candidate" >/dev/null; then formatter=$candidate; break; fi
done
if [ -z "$formatter" ]; then
  echo "check-format.sh: clang-format not found (apt-get install clang-format)" >&2
  exit 2
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$formatter" -i --style=file -- "${files[@]}"
  exit 0
fi

unformatted=()
for file in "${files[@]}"; do
  if ! "$formatter" --style=file --dry-run --Werror -- "$file" >/dev/null 2>&1; then
    unformatted+=("$file")
  fi
done
if [ ${#unformatted[@]} -ne 0 ]; then
  echo "check-format.sh: not formatted as .clang-format says (tools/check-format.sh --fix):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
