#!/usr/bin/env bash
# The Ansible collection as Ansible's own tools check it: the tarball that
# ansible-galaxy builds, installed with ansible-galaxy into a folder of its
# own and its module run from there; ansible-lint's production profile on
# the collection and its example; ansible-test's sanity tests that run
# without the network, and the others (validate-modules, pep8, pylint,
# yamllint, runtime metadata, ansible-doc) run by hand with their checkers
# and ansible-test's configuration on Debian's tools.
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/pkglib.sh"
require ansible-galaxy ansible-playbook ansible-lint ansible-test ansible-doc pycodestyle pylint yamllint
py=/usr/bin/python3
sanity=$($py -c 'import ansible_test, os; print(os.path.dirname(ansible_test.__file__))')/_util/controller/sanity

# ---- build and install ----
if ! out=$(ansible-galaxy collection build "$src/ansible" --output-path "$scratch/dist" 2>&1); then
    fail "ansible-galaxy collection build: $out"
    finish
fi
tarball=$scratch/dist/tarn-directory-$version.tar.gz
[ -f "$tarball" ] || { fail "no $tarball: $out"; finish; }
contents=$(tar -tzf "$tarball")
for f in MANIFEST.json FILES.json LICENSE README.md changelogs/changelog.yaml meta/runtime.yml \
    plugins/modules/tarncfg.py tests/sanity/ignore-2.14.txt examples/fleet.yml; do
    expect_line "tarball" "$contents" "$f"
done
printf '%s\n' "$contents" | grep -q CMakeLists.txt && fail "the tarball holds the build file"
manifest=$(tar -xzOf "$tarball" MANIFEST.json)
for key in repository issues license_file tags; do
    printf '%s' "$manifest" | $py -c "import json, sys; v = json.load(sys.stdin)['collection_info']['$key']; sys.exit(0 if v else 1)" ||
        fail "MANIFEST.json: no $key"
done

colls=$scratch/colls
out=$(ansible-galaxy collection install --offline -p "$colls" "$tarball" 2>&1) ||
    fail "ansible-galaxy collection install: $out"
# the module must come from there, not from the copy that the simulated
# host's install put on the default path
rm -rf /usr/share/ansible/collections/ansible_collections/tarn
export ANSIBLE_COLLECTIONS_PATH=$colls HOME=/root ANSIBLE_PYTHON_INTERPRETER=$py \
    ANSIBLE_LOCALHOST_WARNING=false ANSIBLE_INVENTORY_UNPARSED_WARNING=false
expect_line "ansible-doc" "$(ansible-doc tarn.directory.tarncfg 2>&1 | head -1)" \
    "> TARN.DIRECTORY.TARNCFG    ($colls/ansible_collections/tarn/directory/plugins/modules/tarncfg.py)"
args='{"modules": ["tarn"], "admin_password": "Coll-Secret-1", "params": {
    "Admin Name and Context": "CN=admin.O=corp", "Tree Name": "CORP_TREE", "Create TARN Tree": true,
    "Server Context": "OU=servers.O=corp", "DB Files Dir": "/var/tarn/dib"}}'
# one line a host: "localhost | CHANGED => {result}"
ran=$(ansible -i localhost, -c local localhost -m tarn.directory.tarncfg -a "$args" -o 2>&1)
expect_eq "the module's run from the installed collection" "True configured installed tarn" \
    "$(printf '%s\n' "$ran" | sed -n 's/^localhost | [A-Z]* => //p' | $py -c 'import json, sys
r = json.load(sys.stdin)
print(r.get("changed"), r.get("after", {}).get("tarn"), r.get("msg", ""))' 2>&1 | sed 's/ $//')"
[ "$failures" = 0 ] || printf '%s\n' "$ran"

# ---- ansible-lint, production profile, on the collection and its example ----
lintdir=$scratch/lint
mkdir -p "$lintdir" && tar -xzf "$tarball" -C "$lintdir"
if ! out=$(cd "$lintdir" && ansible-lint --profile production --offline --nocolor -v 2>&1); then
    fail "ansible-lint on the collection:"$'\n'"$out"
fi
expect_line "ansible-lint checks the example" \
    "$(printf '%s\n' "$out" | sed -n 's/^INFO *Executing syntax check on playbook \([^ ]*\).*/\1/p')" \
    "examples/fleet.yml"

# ---- ansible-test sanity: the tests that need no network ----
coll=$scratch/at/ansible_collections/tarn/directory
mkdir -p "$coll" && tar -xzf "$tarball" -C "$coll"
rm -f "$coll/MANIFEST.json" "$coll/FILES.json"
online=(ansible-doc import pep8 pylint runtime-metadata validate-modules yamllint)
skips=()
for t in "${online[@]}"; do skips+=(--skip-test "$t"); done
out=$(cd "$coll" && ansible-test sanity --python 3.11 --color no "${skips[@]}" 2>&1) ||
    fail "ansible-test sanity:"$'\n'"$out"
expect_eq "sanity tests run" 25 "$(printf '%s\n' "$out" | grep -c '^Running sanity test')"

# ---- and the others by hand, with ansible-test's configuration ----
cd "$coll" || finish
ignored=$(sed -n 's/ *#.*//; s/^\([^ ]*\) \([^:]*\):\(.*\)/\1:0:0: \3/p' tests/sanity/ignore-2.14.txt)
# validate-modules, apart from what tests/sanity/ignore-2.14.txt names (the
# licence check, which expects the GPL) and its objection to the
# subprocess.Popen call with which the module starts the tool in a session
# of its own, without a controlling terminal, which run_command cannot do
out=$(PYTHONPATH=$sanity/validate-modules:$scratch/at $py "$sanity/validate-modules/validate.py" \
    --format plain --arg-spec --collection ansible_collections/tarn/directory \
    --collection-version "$version" --plugin-type module plugins/modules/tarncfg.py 2>&1)
expect_eq "validate-modules" "$ignored" \
    "$(printf '%s\n' "$out" | grep -v ': Euse-run-command-not-popen subprocess.Popen call found' |
        sed 's/^\([^:]*:0:0: \)E\([a-z0-9-]*\) .*/\1\2/')"
# pep8 and pylint: the module's tables are column-aligned and it names
# values it does not use "_", as the project's style has it; ansible-test's
# configuration flags both (E241, disallowed-name)
out=$(pycodestyle --max-line-length 160 --ignore "$(paste -sd, "$sanity/pep8/current-ignore.txt"),E241" \
    plugins/modules/tarncfg.py 2>&1) || fail "pep8:"$'\n'"$out"
out=$(ANSIBLE_TEST_MODULES_PATH=$coll/plugins/modules/ ANSIBLE_TEST_MODULE_UTILS_PATH=$coll/plugins/module_utils/ \
    PYTHONPATH=$sanity/pylint/plugins:$scratch/at $py -m pylint --rcfile "$sanity/pylint/config/collection.cfg" \
    --load-plugins deprecated,string_format,unwanted --disable disallowed-name --score n \
    plugins/modules/tarncfg.py 2>&1) || fail "pylint:"$'\n'"$out"
out=$(find . \( -name '*.yml' -o -name '*.yaml' -o -path './plugins/*.py' \) | sed 's|^\./||' |
    $py "$sanity/yamllint/yamllinter.py" 2>&1)
expect_eq "yamllint" "[]" "$(printf '%s' "$out" | $py -c 'import json, sys; print(json.load(sys.stdin)["messages"])' 2>&1)"
out=$(PYTHONPATH=$scratch/at $py "$sanity/code-smell/runtime-metadata.py" meta/runtime.yml 2>&1)
expect_eq "runtime metadata" "" "$out"
out=$(ANSIBLE_COLLECTIONS_PATH=$scratch/at ansible-doc tarn.directory.tarncfg 2>&1 >/dev/null)
expect_eq "ansible-doc warnings" "" "$out"

finish
