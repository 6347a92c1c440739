#!/usr/bin/env bash
# The runner with --real-rpm: the real package manager with the sandbox's
# own empty database, no stand-in plug-ins and nothing of the build
# installed; a module package built from packaging/rpm installs and erases
# there, and nothing reaches the host's rpm databases.
# shellcheck source=tests/sim/simlib.sh
. "$(dirname "$0")/simlib.sh"

command -v rpm >/dev/null || { echo "FAIL: rpm not found (run scripts/setup.sh)"; exit 1; }
host_dbs() { ls -la --time-style=full-iso /var/lib/rpm ~/.rpmdb 2>&1; }
dbs_before=$(host_dbs)

in_sandbox --real-rpm -- <<SCRIPT
rpm -qa; echo "qa \$?"
for f in /usr/sbin/tarncfg /usr/lib/libtarnconf.so /usr/lib/libtarninst.so /etc/tarnsim/packages; do
    [ ! -e "\$f" ] || echo "present \$f"
done
rpm -q TARNserv; echo "q \$?"
rpmbuild -bb --quiet --define '_topdir /tmp/rpm' --define 'module_package TARNserv' \
    --define 'module_library libtarninst.so' --define 'plugin_dir $build/sim/plugins' \
    "$src/packaging/rpm/tarn-module.rpmspec" >/dev/null 2>&1 || echo "rpmbuild failed"
force=
rpm --force-debian --version >/dev/null 2>&1 && force=--force-debian
rpm -i \$force --nodeps /tmp/rpm/RPMS/*/TARNserv-*.rpm; echo "i \$?"
rpm -q TARNserv; echo "q \$?"
cmp /usr/lib/libtarninst.so "$build/sim/plugins/libtarninst.so" && echo "plug-in in place"
rpm -qf /usr/lib/libtarninst.so
rpm -e \$force TARNserv; echo "e \$?"
[ -e /usr/lib/libtarninst.so ] || echo "plug-in gone"
SCRIPT
expected="qa 0
package TARNserv is not installed
q 1
i 0
TARNserv-1.0.0-1.x86_64
q 0
plug-in in place
TARNserv-1.0.0-1.x86_64
e 0
plug-in gone"
expect_eq "a package's life in the sandbox" "0 $expected" "$rc $out"
expect_eq "the host's rpm databases" "$dbs_before" "$(host_dbs)"

# A --state folder carries the database on to the next run.
state=$scratch/state
in_sandbox --real-rpm --state "$state" -- <<SCRIPT
rpmbuild -bb --quiet --define '_topdir /tmp/rpm' --define 'module_package TARNxml' \
    --define 'module_library libxqinst.so' --define 'plugin_dir $build/sim/plugins' \
    "$src/packaging/rpm/tarn-module.rpmspec" >/dev/null 2>&1 || echo "rpmbuild failed"
rpm --force-debian --version >/dev/null 2>&1 && force=--force-debian
rpm -i \$force --nodeps /tmp/rpm/RPMS/*/TARNxml-*.rpm; echo "i \$?"
SCRIPT
expect_eq "a package installed with --state" "0 i 0" "$rc $out"
in_sandbox --real-rpm --state "$state" -- <<'SCRIPT'
rpm -qa; ls /usr/lib/libxqinst.so
SCRIPT
expect_eq "the next run" "0 TARNxml-1.0.0-1.x86_64
/usr/lib/libxqinst.so" "$rc $out"
expect_eq "the host's rpm databases" "$dbs_before" "$(host_dbs)"

# A state folder left by a run with the stand-in gets the real rpm back.
state=$scratch/state2
in_sandbox --state "$state" -- <<'SCRIPT'
rpm -qa; echo "qa $?"
SCRIPT
in_sandbox --real-rpm --state "$state" -- <<'SCRIPT'
rpm -qa; echo "qa $?"
SCRIPT
expect_eq "--real-rpm after the stand-in" "0 qa 0" "$rc $out"

# Without the option the stand-in answers from the scenario's list.
in_sandbox -- <<'SCRIPT'
rpm -q TARNxml; echo "q $?"
rpm -qa; echo "qa $?"
SCRIPT
expect_eq "the stand-in without --real-rpm" "0 TARNxml
q 0
rpm: only 'rpm -q NAME' is simulated
qa 1" "$rc $out"

finish
