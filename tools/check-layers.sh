#!/usr/bin/env bash
# Fails when a source includes a header of a higher layer. The layers, from
# the bottom: host/ < archive/ < kit/ < game/ < tools/. tests/, bench/ and
# fuzz/ stand above them all.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(host archive kit game tools)
rank() {
  local i
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then echo "$i"; return; fi
  done
  echo -1
}

# The tracked sources; every source when this is no git checkout.
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- "$1/*.cpp" "$1/*.h"
  else
    find "$1" -name '*.cpp' -o -name '*.h'
  fi
}

status=0
for layer in "${layers[@]}"; do
  own=$(rank "$layer")
  while IFS= read -r line; do
    file=${line%%:*}
    included=$(sed -E 's/.*#include "([^"/]+)\/.*/\1/' <<<"$line")
    if [ "$(rank "$included")" -gt "$own" ]; then
      echo "check-layers.sh: $file: includes ${line#*#include } from a higher layer" >&2
      status=1
    fi
  done < <(sources "$layer" | xargs -r grep -H '^#include "[^"/]*/' || true)
done
exit $status
