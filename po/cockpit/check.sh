#!/usr/bin/env bash
# The web page's catalog (po/cockpit/LL.po) against the page's sources:
# every text marked with _() in cockpit/src has a translation that is not
# fuzzy, each catalog passes msgfmt --check, and no catalog holds a text
# that the sources no longer have. With --update, the catalogs are merged
# with the template of the current sources instead (new texts come in
# untranslated, gone ones are dropped): translate what is new, then check.
#
#   check.sh [--update] SOURCE_DIR WORK_DIR
set -u
update=0
[ "${1:-}" = --update ] && { update=1; shift; }
src=$1 work=$2
cd "$src" || exit 1
rm -rf "$work" && mkdir -p "$work" || exit 1
fail=0
# shellcheck source=po/catalog.sh
. po/catalog.sh

# shellcheck disable=SC2046 # the file names are words
xgettext --language=JavaScript --from-code=UTF-8 --keyword=_ --keyword=N_ \
    --add-comments=TRANSLATORS: --add-location=file --package-name=cockpit-tarn \
    --output="$work/cockpit.pot" $(find cockpit/src -name '*.js' -o -name '*.jsx' | sort) || exit 1

while read -r lang; do
    po=po/cockpit/$lang.po
    [ -f "$po" ] || { echo "$po is missing"; fail=1; continue; }
    if [ "$update" = 1 ]; then
        msgmerge --quiet --update --backup=none --add-location=file "$po" "$work/cockpit.pot" &&
            msgattrib --no-obsolete -o "$po" "$po" || fail=1
        continue
    fi
    check_catalog "$po" "$work/cockpit.pot" "$work/$lang.po" "the page's sources" \
        "cmake --build BUILD --target update-po-cockpit" \
        "texts that the page no longer has (--target update-po-cockpit drops them)" || fail=1
done < <(grep -v -e '^#' -e '^$' po/LINGUAS)
exit $fail
