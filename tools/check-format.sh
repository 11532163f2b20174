#!/usr/bin/env bash
# Checks that the C and C++ sources are laid out as the repository's .clang-format says: every
# .cpp, .h and .c file of the source folders (SKRQ_SOURCE_FOLDERS in the top CMakeLists.txt),
# tests/ and bench/ is run through clang-format-14 without changing it. Lists each file that
# the formatter would change and exits 1 if there is any; exits 0 when all are clean.
#   tools/check-format.sh [file...]     only the given files, when some are named
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
formatter=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$formatter" >/dev/null; then
  echo "check-format: $formatter not found (tools/setup.sh installs it)" >&2
  exit 2
fi

if (($# > 0)); then
  files=("$@")
else
  # The folder list as the build reads it, one entry per line, comments dropped.
  mapfile -t folders < <(sed -n '/^set(SKRQ_SOURCE_FOLDERS/,/)/{s/#.*//;s/set(SKRQ_SOURCE_FOLDERS//;s/)//;p}' \
    CMakeLists.txt | tr ' \t' '\n\n' | sed '/^$/d')
  folders+=(tests bench)
  mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) \
    | sort -u)
fi

# One formatter run per file, so that each file that would change is named once; four at a
# time, since the machine is shared.
mapfile -t flagged < <(printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P 4 sh -c \
  '"$0" --style=file --dry-run -Werror "$1" >/dev/null 2>&1 || echo "$1"' "$formatter" | sort)

if ((${#flagged[@]} > 0)); then
  printf '%s\n' "${flagged[@]}"
  echo "check-format: ${#flagged[@]} of ${#files[@]} files would change" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
