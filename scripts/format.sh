#!/usr/bin/env bash
# Formats the tree's C and C++ sources with clang-format (.clang-format at
# the top), or with --check lists the files that differ from it, then checks
# the shell scripts with shellcheck (.shellcheckrc) and the Python of ansible/
# and tests/ with flake8 (setup.cfg) and the web page's sources with eslint,
# and exits 1 when any of them objects.
# Hand-aligned tables sit between "clang-format off" and "on" comments.
#
#   scripts/format.sh            rewrite the C and C++ files in place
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

    # the shell scripts: by their name, their first line, or a directive that
    # names their shell (the sourced helpers and the completions)
    for tool in shellcheck flake8 eslint; do
        command -v "$tool" >/dev/null || { echo "format: $tool is not installed" >&2; exit 2; }
    done
    mapfile -t scripts < <(git ls-files scripts sim tests po completion debian | while read -r f; do
        case $f in
        *.sh) echo "$f" ;;
        *) head -n 3 "$f" | grep -qE '^#!.*[/ ](ba)?sh$|^# shellcheck shell=' && echo "$f" ;;
        esac
    done)
    if shellcheck "${scripts[@]}"; then
        echo "format: ${#scripts[@]} shell scripts pass shellcheck"
    else
        differ=1
    fi
    if flake8 ansible tests cockpit; then
        echo "format: the Python of ansible/, tests/ and cockpit/ passes flake8"
    else
        differ=1
    fi
    # the web page's sources (cockpit/.eslintrc.json); Debian's eslint finds
    # its own modules through NODE_PATH
    if NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} eslint --rulesdir cockpit/eslint-rules \
        --ext .js,.jsx cockpit/src cockpit/floor cockpit/eslint-rules; then
        echo "format: the web page's sources pass eslint"
    else
        differ=1
    fi
    exit "$differ"
fi
"$formatter" --style=file -i "${files[@]}"
