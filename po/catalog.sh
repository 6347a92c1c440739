# shellcheck shell=bash
# The check of one translation against the template of its sources, shared by
# the tool's catalogs (po/check.sh) and the web page's (po/cockpit/check.sh):
# the catalog passes msgfmt --check and, merged with the template, has no
# fuzzy and no untranslated text and holds no text that the sources no
# longer have. Sourced; $msgfmt and $msgmerge name the programs (by default
# those on the path).
#
#   check_catalog PO POT MERGED SOURCES UPDATE STALE
# SOURCES names what the catalog is for ("the current sources"), UPDATE the
# command that merges it, STALE what a text no longer in the sources is
# ("messages that the sources no longer have"). Returns 1 when the catalog
# fails; ends the shell with status 1 when the merge cannot run.
check_catalog() {
    local po=$1 pot=$2 merged=$3 sources=$4 update=$5 gone=$6 failed=0 lang stats stale
    : "${msgfmt:=msgfmt}" "${msgmerge:=msgmerge}"
    lang=$(basename "$po" .po)
    "$msgfmt" --check -o /dev/null "$po" || { echo "$po fails msgfmt --check"; failed=1; }
    "$msgmerge" --quiet -o "$merged" "$po" "$pot" || exit 1
    stats=$(LC_ALL=C "$msgfmt" --check --statistics -o /dev/null "$merged" 2>&1) || failed=1
    echo "$lang: $stats"
    case $stats in
    *fuzzy* | *untranslated*)
        echo "$po is incomplete for $sources; these need a translation" \
            "($update, then translate them):"
        msgattrib --only-fuzzy "$merged" | grep '^msgid' | sed 1d
        msgattrib --untranslated "$merged" | grep '^msgid' | sed 1d
        failed=1
        ;;
    esac
    stale=$(msgattrib --only-obsolete "$merged" | grep '^#~ msgid')
    if [ -n "$stale" ]; then
        echo "$po holds $gone:"
        printf '%s\n' "$stale"
        failed=1
    fi
    return "$failed"
}
