#!/usr/bin/env bash
# Formats the tree's C and C++ sources with clang-format (.clang-format at
# the top), or with --check lints every tracked file by its type and exits 1
# when any linter objects:
#   C and C++ (*.c, *.cc, *.h)          clang-format, no difference allowed
#   shell (*.sh, a sh or bash first line, or a "# shellcheck shell=" line)
#                                       checked by shellcheck (.shellcheckrc)
#   Python (*.py or a python first line) flake8 (setup.cfg); the Ansible
#                                       module also pylint, at 10.00
#   the web page's scripts (cockpit/, *.js, *.jsx, *.mjs; not node_modules/,
#   dist/, *.min.js, *.bundle.js)       eslint (cockpit/.eslintrc.json)
# The files come from git ls-files, so a new file is linted wherever it
# lies. Hand-aligned tables sit between "clang-format off" and "on" comments.
#
#   scripts/format.sh            rewrite the C and C++ files in place
#   scripts/format.sh --check    change nothing; fail when a linter objects
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=${CLANG_FORMAT:-clang-format}
command -v "$formatter" >/dev/null || { echo "format: $formatter is not installed" >&2; exit 2; }
mapfile -t c_files < <(git ls-files '*.c' '*.cc' '*.h')

if [ "${1:-}" != "--check" ]; then
    "$formatter" --style=file -i "${c_files[@]}"
    exit 0
fi

for tool in shellcheck flake8 pylint eslint; do
    command -v "$tool" >/dev/null || { echo "format: $tool is not installed" >&2; exit 2; }
done

# Each tracked file once, by its name or, without a telling suffix, by its
# first lines.
shell_files=() python_files=() js_files=()
while IFS= read -r f; do
    [ -f "$f" ] || continue
    case $f in
    */node_modules/* | node_modules/*) continue ;;
    *.sh) shell_files+=("$f"); continue ;;
    *.py) python_files+=("$f"); continue ;;
    cockpit/*/dist/* | cockpit/dist/* | *.min.js | *.bundle.js) continue ;;
    cockpit/*.js | cockpit/*.jsx | cockpit/*.mjs) js_files+=("$f"); continue ;;
    *.c | *.cc | *.h | *.md | *.json | *.html | *.css | *.po | *.png | *.txt | *.cmake | *.in) continue ;;
    esac
    first=$(head -n 3 "$f" 2>/dev/null | tr -d '\0') || true
    if grep -qE '^#!.*[/ ](ba|da)?sh( |$)|^# shellcheck shell=' <<<"$first"; then
        shell_files+=("$f")
    elif grep -qE '^#!.*python' <<<"$first"; then
        python_files+=("$f")
    fi
done < <(git ls-files)

differ=0
unformatted=0
for f in "${c_files[@]}"; do
    if ! "$formatter" --style=file "$f" | cmp -s - "$f"; then
        echo "format: $f differs from .clang-format" >&2
        unformatted=1
    fi
done
if [ "$unformatted" -eq 0 ]; then
    echo "format: ${#c_files[@]} C and C++ files follow .clang-format"
else
    differ=1
fi

if shellcheck "${shell_files[@]}"; then
    echo "format: ${#shell_files[@]} shell scripts pass shellcheck"
else
    differ=1
fi

if flake8 "${python_files[@]}"; then
    echo "format: ${#python_files[@]} Python files pass flake8"
else
    differ=1
fi

# The Ansible module (with its module_utils, where it has them) at 10.00.
mapfile -t module_files < <(printf '%s\n' "${python_files[@]}" | grep -E '^ansible/plugins/(modules|module_utils)/')
if [ "${#module_files[@]}" -gt 0 ]; then
    if report=$(pylint --rcfile=setup.cfg --fail-under=10 "${module_files[@]}" 2>&1); then
        echo "format: the Ansible module passes pylint at 10.00"
    else
        echo "$report" >&2
        differ=1
    fi
fi

# Debian's eslint finds its own modules through NODE_PATH whichever node
# runs it.
if [ "${#js_files[@]}" -gt 0 ]; then
    if NODE_PATH=${NODE_PATH:-/usr/share/nodejs} eslint --no-eslintrc -c cockpit/.eslintrc.json \
        --rulesdir cockpit/eslint-rules --ignore-path cockpit/.eslintignore --max-warnings 0 \
        "${js_files[@]}"; then
        echo "format: ${#js_files[@]} scripts of the web page pass eslint"
    else
        differ=1
    fi
fi
exit "$differ"
