#!/bin/sh
# Checks that doc/man/po/de.po translates every text of the English manual
# pages: a copy is brought up to date with the pages and must then hold no
# fuzzy and no untranslated entry.
#
#   check_de.sh DE_PO WORK_PO PAGE...
set -u
src=$1 work=$2
shift 2
cp "$src" "$work" || exit 1
masters=
for page in "$@"; do
    masters="$masters -m $page"
done
# shellcheck disable=SC2086 # the list is words
po4a-updatepo -f man -M UTF-8 $masters -p "$work" 2>/dev/null || {
    echo "po4a-updatepo failed on $work"
    exit 1
}
stats=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$work" 2>&1) || {
    echo "$stats"
    exit 1
}
echo "de: $stats"
case $stats in
*fuzzy* | *untranslated*)
    echo "doc/man/po/de.po lacks translations for the pages as they are now; update it with"
    echo "  po4a-updatepo -f man -M UTF-8$masters -p doc/man/po/de.po"
    echo "and translate these:"
    msgattrib --only-fuzzy "$work" | grep '^msgid' | sed 1d
    msgattrib --untranslated "$work" | grep '^msgid' | sed 1d
    exit 1
    ;;
esac
