#!/usr/bin/env bash
# The bash completions of tarncfg, tarnconf and tarnctl, loaded by the real
# bash-completion framework from where they are installed, and called as
# bash calls them: COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT set, the
# registered function run, COMPREPLY compared. Runs inside the simulated
# host (bash completion_test.sh STOREKEYS_H), whose package list the module
# completion asks through rpm and whose store the key completion reads.
set -u
storekeys=${1:?usage: completion_test.sh PATH/include/storekeys.h}
failures=0

fail() {
    printf 'FAIL: %s\n' "$*"
    failures=$((failures + 1))
}

[ -e /usr/lib/tarnsim/siminit ] || { echo "run inside sim/host"; exit 1; }

# shellcheck disable=SC1091
. /usr/share/bash-completion/bash_completion || { echo "no bash-completion"; exit 1; }

# The framework finds each file by its command's name and registers it.
declare -A func
for cmd in tarncfg tarnconf tarnctl; do
    __load_completion "$cmd" || fail "$cmd: no completion file found by bash-completion"
    registered=$(complete -p "$cmd" 2>/dev/null)
    case $registered in
    "complete -F "*" $cmd") func[$cmd]=${registered#complete -F } func[$cmd]=${func[$cmd]%% *} ;;
    *) fail "$cmd: registered as [$registered]"; func[$cmd]=false ;;
    esac
done

# complete_line LINE: the candidates for the end of LINE, sorted, blank
# separated, in $got; what the function printed in $printed.
complete_line() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    local cmd=${COMP_WORDS[0]}
    # called in this shell, as bash does, so that COMPREPLY stays set
    "${func[$cmd]}" "$cmd" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" >"$printfile" 2>&1
    printed=$(<"$printfile")
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    got=${got% }
}

# check_table: rows of "LINE|EXPECTED" on stdin (LINE may end in a blank).
check_table() {
    local row line want
    while IFS= read -r row; do
        [ -n "$row" ] || continue
        line=${row%%|*} want=${row#*|}
        complete_line "$line"
        [ "$got" = "$want" ] || fail "[$line]: expected [$want], got [$got]"
        [ -z "$printed" ] || fail "[$line]: printed [$printed]"
    done
}

# ---- tarncfg ----
work=$(mktemp -d /tmp/completion.XXXXXX)
printfile=$(mktemp /tmp/completion-out.XXXXXX)
mkdir "$work/sub"
: >"$work/site.inp"
: >"$work/secret-file"
cd "$work" || exit 1

check_table <<'TABLE'
tarncfg |-install -q -uninstall -upgrade
tarncfg -|-install -q -uninstall -upgrade
tarncfg -u|-uninstall -upgrade
tarncfg -install |-f -k -m
tarncfg -upgrade -|-f -k -m
tarncfg -install -m |pellam tarn veldra
tarncfg -install -m p|pellam
tarncfg -install -m tarn -m v|veldra
tarncfg -install -m x|
tarncfg -q |pellam tarn veldra
tarncfg -q t|tarn
tarncfg -q tarn |
tarncfg -q tarn -|
tarncfg -install -m tarn |-f -k -m
tarncfg -install -f site.inp |-k -m
tarncfg -install -k pw |-f -m
tarncfg -install -f site.inp -k pw -|-m
tarncfg -install -f |secret-file site.inp sub
tarncfg -install -f s|secret-file site.inp sub
tarncfg -install -f si|site.inp
tarncfg -install -k |
tarncfg -install -k s|
tarncfg -uninstall -m pellam -k |
TABLE

# Only the modules whose package is installed, from one package query per
# completion.
packages=/etc/tarnsim/packages
trace=/var/log/tarnsim/trace
cp "$packages" "$work/packages.all"
printf '%s\n' TARNserv TARNxml >"$packages"
check_table <<'TABLE'
tarncfg -install -m |tarn veldra
tarncfg -install -m p|
tarncfg -q |tarn veldra
tarncfg -q v|veldra
TABLE
: >"$trace"
complete_line "tarncfg -uninstall -m "
queries=$(grep -c '^rpm ' "$trace")
[ "$queries" = 1 ] || fail "one completion asked rpm $queries times: $(cat "$trace")"
grep -qx 'rpm -q TARNserv TARNpellam TARNxml' "$trace" || fail "package query: $(cat "$trace")"
printf '%s\n' TARNpellam >"$packages"
check_table <<'TABLE'
tarncfg -install -m |pellam
tarncfg -q |pellam
TABLE
: >"$packages"
check_table <<'TABLE'
tarncfg -install -m |
tarncfg -q |
TABLE
cp "$work/packages.all" "$packages"
rm "$work/packages.all"

# ---- tarnctl ----
# Module names come from the installed packages: here without TARNpellam.
printf '%s\n' TARNserv TARNxml >/etc/tarnsim/packages
check_table <<'TABLE'
tarnctl |--help --version check prompts status template
tarnctl t|template
tarnctl p|prompts
tarnctl -|--help --version
tarnctl status |--json
tarnctl status --json |
tarnctl prompts |--json
tarnctl template |--all --install --json --module --uninstall --upgrade -m
tarnctl template --upgrade -|--all --json --module -m
tarnctl template --install --all -|--json --module -m
tarnctl template --install -m |tarn veldra
tarnctl template --install --module v|veldra
tarnctl template --install -m tarn --json |--all --module -m
tarnctl check --install -|--json --module -m
tarnctl check --install s|secret-file site.inp sub
tarnctl check --install -m tarn si|site.inp
tarnctl check --install site.inp |--json --module -m
tarnctl bogus |
tarnctl --help |
TABLE
printf '%s\n' TARNserv TARNpellam TARNxml >/etc/tarnsim/packages

# ---- tarnconf ----
mkdir -p /etc/opt/tarn
printf '%s\n' '# site settings' 'ktl.base.tree-name=CORP' 'ktl.tarn.dibdir=/var/tarn/dib' \
    'not a setting' 'ktl.base.tree-name=CORP2' 'site key=a=b' >/etc/opt/tarn/tarn.conf
before=$(cksum </etc/opt/tarn/tarn.conf)

check_table <<'TABLE'
tarnconf |--help --version get list set unset
tarnconf g|get
tarnconf -|--help --version
tarnconf get |ktl.base.tree-name ktl.tarn.dibdir site\ key
tarnconf set ktl.b|ktl.base.tree-name
tarnconf unset ktl.t|ktl.tarn.dibdir
tarnconf get site|site\ key
tarnconf get x|
tarnconf get ktl.base.tree-name |
tarnconf set ktl.base.tree-name |
tarnconf set get |
tarnconf list |--json
tarnconf list --json |
tarnconf --help |
TABLE
[ "$(cksum </etc/opt/tarn/tarn.conf)" = "$before" ] || fail "the key completion changed the store"

# A store that holds no setting, empty or missing, offers the keys that the
# tool and its modules use (every key of storekeys.h) to get and set, and
# nothing to unset.
known=$(grep -o '^#define KEY_[A-Z_]* *"[^"]*"' "$storekeys" | sed 's/.*"\(.*\)"/\1/' | sort | tr '\n' ' ')
known=${known% }
case $known in *ktl.tarn.dibdir*ktl.veldra.*) ;; *) fail "keys read from $storekeys: [$known]" ;; esac
veldra=$(tr ' ' '\n' <<<"$known" | grep '^ktl\.veldra\.' | tr '\n' ' ')
printf '# no settings yet\n' >/etc/opt/tarn/tarn.conf
for store in empty missing; do
    [ "$store" = empty ] || rm -f /etc/opt/tarn/tarn.conf
    check_table <<TABLE
tarnconf get |$known
tarnconf set |$known
tarnconf get ktl.v|${veldra% }
tarnconf get x|
tarnconf unset |
TABLE
done
[ ! -e /etc/opt/tarn/tarn.conf ] || fail "the key completion created the store"

# The completions leave the working folder as they found it.
left=$(cd "$work" && printf '%s ' *)
[ "$left" = "secret-file site.inp sub " ] || fail "files changed in $work: $left"

cd / && rm -rf "$work" "$printfile"
if [ "$failures" -ne 0 ]; then
    printf '%d check(s) failed\n' "$failures"
    exit 1
fi
echo "all checks passed"
