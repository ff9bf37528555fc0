#!/usr/bin/env bash
# Orders the include blocks at the top of each source file as .clang-format
# says (own header, project headers, then system and third-party headers,
# each sorted, blank-line separated) and leaves every other line alone.
#
# For each .h/.cpp it finds the line range from the first to the last
# #include of the file's opening region (includes, blank lines, comments,
# #pragma once) and runs clang-format -i --lines=<first>:<last> on it.
# clang-format 14 regroups a whole include block when --lines overlaps it
# and touches nothing outside the range.
#
#   scripts/format-includes.sh            # every area
#   scripts/format-includes.sh Tamarind   # some folders or files only
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if [ $# -eq 0 ]; then
    set -- Tamarind SDK ZEMO Host StandIn tests bench fuzz
fi

# include_range <file>: prints "first:last" of the opening include lines, or
# nothing when the file opens with no include.
include_range() {
    awk '
        inComment { if (index($0, "*/")) inComment = 0; next }
        /^[ \t]*\/\*/ { if (!index($0, "*/")) inComment = 1; next }
        /^[ \t]*#[ \t]*include[ \t]*[<"]/ { if (!first) first = NR; last = NR; next }
        /^[ \t]*$/ || /^[ \t]*\/\// || /^[ \t]*#[ \t]*pragma[ \t]+once/ { next }
        { exit }
        END { if (first) print first ":" last }
    ' "$1"
}

changed=0
while IFS= read -r -d '' file; do
    range=$(include_range "$file")
    [ -n "$range" ] || continue
    before=$(cksum < "$file")
    "$CLANG_FORMAT" -i --style=file --lines="$range" "$file"
    [ "$before" = "$(cksum < "$file")" ] || { changed=$((changed + 1)); echo "$file"; }
done < <(find "$@" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
echo "format-includes: $changed files changed" >&2
