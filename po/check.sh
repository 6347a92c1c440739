#!/usr/bin/env bash
# Checks the message catalogs against the sources: every source file with a
# marked text is listed in POTFILES.in and every listed file exists; every
# translation passes msgfmt --check and, merged with the template of the
# current sources, has no fuzzy and no untranslated message, and holds no
# message that the sources no longer have; every TRANSLATORS note of the
# sources reaches the template.
#
#   check.sh SOURCE_DIR WORK_DIR XGETTEXT MSGFMT MSGMERGE
set -u
src=$1 work=$2 xgettext=$3 msgfmt=$4 msgmerge=$5
cd "$src" || exit 1
rm -rf "$work" && mkdir -p "$work" || exit 1
fail=0

listed=$(grep -v -e '^#' -e '^$' po/POTFILES.in | sort)
for f in $listed; do
    [ -f "$f" ] || { echo "po/POTFILES.in lists $f, which does not exist"; fail=1; }
done
# include/i18n.h defines the markers; any other file that uses one is a source
marked=$(grep -rlE --include='*.cc' --include='*.h' '(^|[^[:alnum:]_])N?_\(' \
    tarncfg tarnctl mod_tarn confstore include reference | grep -vx include/i18n.h | sort)
missing=$(comm -13 <(printf '%s\n' "$listed") <(printf '%s\n' "$marked"))
for f in $missing; do
    echo "$f holds marked texts but is not listed in po/POTFILES.in"
    fail=1
done

cmake -DXGETTEXT="$xgettext" -DSOURCE_DIR="$src" -DOUTPUT="$work/install.pot" \
    -P po/pot.cmake || exit 1

# xgettext keeps a note only when it stands right before the line of its
# marker: one above a call whose marked text starts on a later line is lost
# without a word. Each note belongs to exactly one message; a message marked
# in two places carries its note in one of them.
# shellcheck disable=SC2086 # the list is words
notes=$(cat $listed | grep -o 'TRANSLATORS:' | wc -l)
extracted=$(grep -c '^#\. TRANSLATORS:' "$work/install.pot")
if [ "$notes" != "$extracted" ]; then
    echo "the sources hold $notes TRANSLATORS notes, the template $extracted:" \
        "move each lost note to the line right before its marked text," \
        "and keep one note where a message is marked in two places"
    fail=1
fi

# shellcheck source=po/catalog.sh
. po/catalog.sh
while read -r lang; do
    check_catalog "po/$lang.po" "$work/install.pot" "$work/$lang.po" "the current sources" \
        "cmake --build BUILD --target update-po" \
        "messages that the sources no longer have (cmake --build BUILD --target update-po drops them)" ||
        fail=1
done < <(grep -v -e '^#' -e '^$' po/LINGUAS)
exit $fail
