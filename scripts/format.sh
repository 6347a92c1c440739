#!/usr/bin/env bash
# Formats the tree's C and C++ sources with clang-format (.clang-format at
# the top), or with --check lists the files that differ from it, and what
# flake8 finds in the collection's Python, and exits 1.
# Hand-aligned tables sit between "clang-format off" and "on" comments.
#
#   scripts/format.sh            rewrite the files in place
#   scripts/format.sh --check    change nothing; fail when a file differs
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=${CLANG_FORMAT:-clang-format}
command -v "$formatter" >/dev/null || { echo "format: $formatter is not installed" >&2; exit 2; }
mapfile -t files < <(git ls-files '*.c' '*.cc' '*.h')

if [ "${1:-}" = "--check" ]; then
    differ=0
    for f in "${files[@]}"; do
        if ! "$formatter" --style=file "$f" | cmp -s - "$f"; then
            echo "format: $f differs from .clang-format" >&2
            differ=1
        fi
    done
    [ "$differ" -eq 0 ] && echo "format: ${#files[@]} files follow .clang-format"
    # the collection's Python, with the line length of setup.cfg
    if ! flake8 ansible tests/ansible; then
        echo "format: flake8 finds the above in ansible/ or tests/ansible/" >&2
        differ=1
    fi
    exit "$differ"
fi
"$formatter" --style=file -i "${files[@]}"
