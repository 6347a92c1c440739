#!/usr/bin/env bash
# Installs the Debian packages that are missing on this host, and makes the
# German locale that the translation tests run under. Both change the real
# host, not the simulated one. apt's output goes to a log file (SETUP_LOG,
# by default /var/log/tarncfg-setup.log); the terminal gets one line per
# step.
#
#   scripts/setup.sh          what building, testing, fuzzing, benchmarking
#                             and packaging need (scripts/test.sh)
#   scripts/setup.sh --demo   only what scripts/demo.sh uses: the build,
#                             the simulated host and rpm
#
# No service of the packages installed here is started or left enabled on
# this host (the fleet's sshd and the web console's service are started by
# the tests inside their sandboxes): while apt installs, a policy-rc.d
# refuses every start, and afterwards each unit or init script that the
# install enabled is disabled and masked (systemctl, on a host where systemd
# does not run its offline form; update-rc.d for the init scripts).
#
# SETUP_PACKAGES, when set, replaces the list with its own words, package
# names or paths of .deb files (for trying the set-up on a throw-away host,
# such as the simulated one).
set -euo pipefail
log=${SETUP_LOG:-/var/log/tarncfg-setup.log}

demo=(
  cmake g++ make gettext git                              # the build, the source tarball
  nlohmann-json3-dev                                      # tarnctl's --json output
  rpm elfutils                                            # rpmbuild, debug information, the real rpm
  util-linux mount procps                                 # the simulated host (sim/host)
)
tests=(
  "${demo[@]}"
  libgtest-dev                                            # unit tests
  clang libclang-rt-14-dev clang-format                   # clang suite, fuzzing, format check
  shellcheck flake8 eslint                                # format check of the scripts, the Python and the page
  libbenchmark-dev                                        # benchmarks
  mandoc bash-completion                                  # manual pages, completion
  po4a                                                    # German manual pages
  lintian file dpkg-dev fakeroot autopkgtest pkg-config   # Debian packages, their tests
  python3-jsonschema                                      # the JSON answers checked by their schemas
  debhelper devscripts rpmlint diffoscope-minimal         # Debian source package, rpm recipe, hardening-check, reproducibility
  ansible-lint pylint pycodestyle yamllint python3-voluptuous   # the collection's checks (ansible-test's checkers offline)
  locales                                                 # German test locale
  ansible-core                                            # Ansible collection
  openssh-server openssh-client iproute2 bc               # simulated fleet (sim/fleet), its benchmark
  cockpit-ws cockpit-bridge cockpit-system                # web console page (sim/cockpit)
  chromium chromium-driver python3-selenium               # its browser tests (ctest -L web)
  eslint                                                  # format check of the page's sources
)

group=tests
case ${1-} in
--demo) group=demo ;;
"") ;;
*) echo "usage: scripts/setup.sh [--demo]" >&2; exit 2 ;;
esac
if [ -n "${SETUP_PACKAGES-}" ]; then
  read -r -a packages <<<"$SETUP_PACKAGES"
elif [ $group = demo ]; then
  packages=("${demo[@]}")
else
  packages=("${tests[@]}")
fi
# The build bundles the web page with node and npm: Debian's, unless the
# machine has them already (a node of its own, with its npm).
if [ -z "${SETUP_PACKAGES-}" ]; then
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi

# the package an entry names: itself, or the one a .deb file holds
package_of() {
  case $1 in
  */*) dpkg-deb -f "$1" Package ;;
  *) printf '%s\n' "$1" ;;
  esac
}

# What enables a service: the links of systemd's units and of the init
# scripts' runlevels.
enablement_links() {
  find /etc/systemd/system /etc/rc[0-6S].d -type l 2>/dev/null | sort
}

policy=/usr/sbin/policy-rc.d
policy_saved=
policy_made=
# Puts back the host's own policy-rc.d, or removes the one written here.
restore_policy() {
  if [ -n "$policy_saved" ]; then
    mv -f "$policy_saved" "$policy"
  elif [ -n "$policy_made" ]; then
    rm -f "$policy"
  fi
}

# A policy-rc.d that refuses every action of invoke-rc.d and
# deb-systemd-invoke, for the time of the install; a policy of the host's
# own that would let a start through is set aside until then.
refuse_starts() {
  if [ -e "$policy" ] || [ -L "$policy" ]; then
    set +e
    "$policy" setup-probe start >/dev/null 2>&1
    rc=$?
    set -e
    [ $rc = 101 ] && return 0
    policy_saved=$policy.tarncfg-setup.$$
    mv "$policy" "$policy_saved"
  fi
  trap restore_policy EXIT
  policy_made=1
  printf '#!/bin/sh\n# scripts/setup.sh of tarncfg: no service starts while it installs\nexit 101\n' >"$policy"
  chmod 755 "$policy"
}

# Disables and masks each unit, and disables each init script, that the
# install enabled (links in BEFORE's list of enablement_links are the
# host's own and stay).
disable_new_services() {
  local before=$1 link name units=() scripts=() u
  while IFS= read -r link; do
    [ -n "$link" ] || continue
    name=${link##*/}
    case $link in
    /etc/systemd/system/*.wants/* | /etc/systemd/system/*.requires/*) units+=("$name") ;;
    /etc/rc?.d/S*) scripts+=("$(printf '%s\n' "$name" | sed 's/^S[0-9]*//')") ;;
    esac
  done < <(comm -13 <(printf '%s\n' "$before") <(enablement_links))
  mapfile -t units < <(printf '%s\n' "${units[@]}" | sed '/^$/d' | sort -u)
  mapfile -t scripts < <(printf '%s\n' "${scripts[@]}" | sed '/^$/d' | sort -u)
  local failed=()
  for u in "${units[@]}"; do
    if [ -d /run/systemd/system ]; then
      { systemctl disable --now "$u" && systemctl mask "$u"; } >>"$log" 2>&1 || failed+=("$u")
    elif command -v systemctl >/dev/null; then
      # systemd installed but not running: the links alone
      { systemctl --root=/ disable "$u" && systemctl --root=/ mask "$u"; } >>"$log" 2>&1 || failed+=("$u")
    else
      { find /etc/systemd/system -type l -name "$u" -path '*.wants/*' -delete &&
        ln -sfn /dev/null "/etc/systemd/system/$u"; } >>"$log" 2>&1 || failed+=("$u")
    fi
  done
  for u in "${scripts[@]}"; do
    if [ -d /run/systemd/system ]; then
      systemctl disable --now "$u" >>"$log" 2>&1 || failed+=("$u")
    else
      update-rc.d "$u" disable >>"$log" 2>&1 || failed+=("$u")
    fi
  done
  if [ ${#units[@]} -gt 0 ] || [ ${#scripts[@]} -gt 0 ]; then
    echo "setup: disabled the services that the install enabled: ${units[*]} ${scripts[*]}" \
      "(the units masked too; 'systemctl unmask UNIT' and 'systemctl enable UNIT' undo it)"
  fi
  if [ ${#failed[@]} -gt 0 ]; then
    echo "setup: could not disable ${failed[*]}; see $log" >&2
    return 1
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$(package_of "$p")" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: run as root to install ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${#missing[@]} Debian package(s) on this host: ${missing[*]} (log: $log)"
  refuse_starts
  before=$(enablement_links)
  # package lists are needed only for packages named, not for .deb files
  update=:
  for p in "${missing[@]}"; do
    case $p in */*) ;; *) update="apt-get update -qq" ;; esac
  done
  if ! { $update && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 \
      install -y -qq "${missing[@]}"; } >>"$log" 2>&1; then
    echo "setup: apt-get failed; the last lines of $log:" >&2
    tail -n 20 "$log" >&2
    disable_new_services "$before" || true
    exit 1
  fi
  disable_new_services "$before" || exit 1
fi

# The web page's npm packages (cockpit/package-lock.json) into npm's cache,
# so that the `npm ci` of every build folder (the CMake build runs it) takes
# them from there instead of the registry.
if [ -z "${SETUP_PACKAGES-}" ]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
  lock_dir=$(mktemp -d)
  cp "$root/cockpit/package.json" "$root/cockpit/package-lock.json" "$lock_dir/"
  echo "setup: filling npm's cache with the web page's packages (log: $log)"
  if ! (cd "$lock_dir" && npm ci --prefer-offline --ignore-scripts --no-audit --no-fund) >>"$log" 2>&1; then
    rm -rf "$lock_dir"
    echo "setup: npm ci of cockpit/package-lock.json failed; the last lines of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  rm -rf "$lock_dir"
fi

[ $group = demo ] && exit 0

# de_DE.UTF-8 for the end-to-end tests of the German catalog
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: run as root to generate the de_DE.UTF-8 locale" >&2
    exit 1
  fi
  if [ -f /etc/locale.gen ] && grep -q '^# *de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
  fi
  echo "setup: generating the de_DE.UTF-8 locale on this host (log: $log)"
  locale-gen >>"$log" 2>&1 || { echo "setup: locale-gen failed, see $log" >&2; exit 1; }
fi
