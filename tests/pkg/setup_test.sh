#!/usr/bin/env bash
# scripts/setup.sh installs without leaving a service started or enabled:
# a package whose postinst enables its unit and its init script and starts
# it (as Debian's service packages do) is installed in the simulated host,
# which stands for a SysV host in runlevel 2 here (a runlevel of its own, so
# that invoke-rc.d would start the service). First straight with apt-get,
# which starts it (the probe works), then through the set-up: with no
# policy-rc.d of the host's, with one of the host's that allows every
# start, which the set-up sets aside and puts back, and on a host without
# systemctl.
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/pkglib.sh"
require dpkg-deb apt-get deb-systemd-helper update-rc.d invoke-rc.d

# (a link to systemctl on Debian: replaced, not written through)
rm -f /usr/sbin/runlevel
printf '#!/bin/sh\necho N 2\n' >/usr/sbin/runlevel
chmod 755 /usr/sbin/runlevel
policy=/usr/sbin/policy-rc.d
[ ! -e $policy ] || { fail "the simulated host has a $policy already"; finish; }
# a service that the host enabled itself, before any install
mkdir -p /etc/systemd/system/multi-user.target.wants
ln -s /lib/systemd/system/hostown.service /etc/systemd/system/multi-user.target.wants/hostown.service

# make_probe NAME: the package NAME with the service NAME
make_probe() {
    local name=$1 d=$scratch/$1
    mkdir -p "$d/DEBIAN" "$d/etc/init.d" "$d/lib/systemd/system"
    printf 'Package: %s\nVersion: 1.0\nArchitecture: all\nMaintainer: tarncfg <tarncfg@example.org>\nDescription: a service for the set-up test\n the service starts where it is installed.\n' \
        "$name" >"$d/DEBIAN/control"
    cat >"$d/etc/init.d/$name" <<INIT
#!/bin/sh
### BEGIN INIT INFO
# Provides:          $name
# Required-Start:
# Required-Stop:
# Default-Start:     2 3 4 5
# Default-Stop:      0 1 6
# Short-Description: the set-up test's service
### END INIT INFO
[ "\$1" = start ] && echo started >/run/$name.started
exit 0
INIT
    printf '[Unit]\nDescription=%s\n[Service]\nExecStart=/bin/true\n[Install]\nWantedBy=multi-user.target\n' \
        "$name" >"$d/lib/systemd/system/$name.service"
    # and a socket, which no init script stands for
    printf '[Unit]\nDescription=%s\n[Socket]\nListenStream=/run/%s.sock\n[Install]\nWantedBy=sockets.target\n' \
        "$name" "$name" >"$d/lib/systemd/system/$name.socket"
    cat >"$d/DEBIAN/postinst" <<POSTINST
#!/bin/sh
set -e
if [ "\$1" = configure ]; then
    deb-systemd-helper unmask $name.service >/dev/null || true
    deb-systemd-helper enable $name.service >/dev/null
    deb-systemd-helper enable $name.socket >/dev/null
    update-rc.d $name defaults >/dev/null
    invoke-rc.d $name start
fi
POSTINST
    chmod 755 "$d/etc/init.d/$name" "$d/DEBIAN/postinst"
    dpkg-deb --root-owner-group -b "$d" "$scratch/$name.deb" >/dev/null
}

wants=/etc/systemd/system/multi-user.target.wants
# the probe apt-get installs by itself: started and enabled
make_probe tarnprobe-plain
out=$(DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$scratch/tarnprobe-plain.deb" 2>&1) ||
    { fail "apt-get install of the probe: $out"; finish; }
[ -f /run/tarnprobe-plain.started ] || fail "the probe did not start without the set-up"
[ -L $wants/tarnprobe-plain.service ] || fail "the probe's unit was not enabled without the set-up"
[ -L /etc/systemd/system/sockets.target.wants/tarnprobe-plain.socket ] ||
    fail "the probe's socket was not enabled without the set-up"
[ -L /etc/rc2.d/S01tarnprobe-plain ] || fail "the probe's init script was not enabled without the set-up"

for row in "no policy" "the host's policy" "no systemctl"; do
    name=tarnprobe-${row// /-}
    name=${name//\'/}
    host_policy='#!/bin/sh
# the host'"'"'s own: every action allowed
exit 0'
    rm -f $policy
    [ "$row" = "the host's policy" ] && printf '%s\n' "$host_policy" >$policy && chmod 755 $policy
    # a host without systemd's tools: the links are removed and the mask made by hand
    [ "$row" = "no systemctl" ] && mv /usr/bin/systemctl /usr/bin/systemctl.hidden
    make_probe "$name"
    out=$(SETUP_PACKAGES="$scratch/$name.deb" SETUP_LOG=$scratch/$name.log "$src/scripts/setup.sh" --demo 2>&1)
    expect_eq "$row: setup's status" 0 "$?"
    expect_line "$row: setup's report" "$out" "setup: disabled the services that the install enabled: $name.service $name.socket $name (the units masked too; 'systemctl unmask UNIT' and 'systemctl enable UNIT' undo it)"
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'ok installed' || fail "$row: the probe is not installed"
    [ ! -e "/run/$name.started" ] || fail "$row: the install started the probe's service"
    [ ! -e "$wants/$name.service" ] || fail "$row: the probe's unit is still enabled"
    expect_eq "$row: the unit masked" /dev/null "$(readlink "/etc/systemd/system/$name.service")"
    [ ! -e "/etc/systemd/system/sockets.target.wants/$name.socket" ] || fail "$row: the probe's socket is still enabled"
    expect_eq "$row: the socket masked" /dev/null "$(readlink "/etc/systemd/system/$name.socket")"
    ls /etc/rc[2-5].d/S*"$name" >/dev/null 2>&1 && fail "$row: the probe's init script is still enabled"
    [ -L "/etc/rc2.d/K01$name" ] || fail "$row: no K link of the disabled init script in /etc/rc2.d"
    [ -L $wants/hostown.service ] || fail "$row: the host's own service was disabled"
    if [ "$row" = "the host's policy" ]; then
        expect_eq "$row: the host's policy-rc.d put back" "$host_policy" "$(cat $policy 2>&1)"
    else
        [ ! -e $policy ] || fail "$row: the set-up left $policy"
    fi
    # a second run finds everything installed and changes nothing
    out=$(SETUP_PACKAGES="$scratch/$name.deb" SETUP_LOG=$scratch/$name.log "$src/scripts/setup.sh" --demo 2>&1)
    expect_eq "$row: a second run" "0 []" "$? [$out]"
    [ "$row" = "no systemctl" ] && mv /usr/bin/systemctl.hidden /usr/bin/systemctl
done

finish
