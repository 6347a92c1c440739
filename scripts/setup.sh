#!/usr/bin/env bash
# Installs the Debian packages that building, testing, fuzzing, benchmarking
# and packaging need (only those that are missing), and makes the German
# locale that the translation tests run under. Both change the real host, not
# the simulated one. apt's output goes to a log file (SETUP_LOG, by default
# /var/log/tarncfg-setup.log); the terminal gets one line per step.
set -euo pipefail
log=${SETUP_LOG:-/var/log/tarncfg-setup.log}

packages=(
  cmake g++ make libgtest-dev gettext procps util-linux   # build and tests
  clang libclang-rt-14-dev clang-format                   # clang suite, fuzzing, format check
  shellcheck flake8                                       # format check of the scripts and the Python
  libbenchmark-dev                                        # benchmarks
  mandoc bash-completion                                  # manual pages, completion
  po4a                                                    # German manual pages
  rpm lintian file dpkg-dev fakeroot                      # packages
  debhelper devscripts rpmlint elfutils diffoscope-minimal git  # Debian source package, rpm recipe, hardening-check, debuginfo, reproducibility
  ansible-lint pylint pycodestyle yamllint python3-voluptuous   # the collection's checks (ansible-test's checkers offline)
  locales                                                 # German test locale
  ansible-core                                            # Ansible collection
  nlohmann-json3-dev                                      # tarnctl's --json output
  flake8 pylint                                           # the collection's Python
  openssh-server openssh-client iproute2 bc               # simulated fleet (sim/fleet), its benchmark
  cockpit-ws cockpit-bridge cockpit-system                # web console page (sim/cockpit)
  chromium chromium-driver python3-selenium               # its browser tests (ctest -L web)
  eslint                                                  # format check of the page's sources
)
# the web page's bundle is built with node and npm: Debian's, unless the
# machine has them already (a node of its own, with its npm)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: run as root to install ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${#missing[@]} Debian package(s) on this host: ${missing[*]} (log: $log)"
  if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } >>"$log" 2>&1; then
    echo "setup: apt-get failed; the last lines of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
fi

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

# The web page's npm packages (cockpit/package-lock.json) into npm's cache,
# so that every build folder's `npm ci` (the CMake build runs it) takes them
# from there instead of the registry.
lock_dir=$(mktemp -d)
trap 'rm -rf "$lock_dir"' EXIT
root=$(cd "$(dirname "$0")/.." && pwd)
cp "$root/cockpit/package.json" "$root/cockpit/package-lock.json" "$lock_dir/"
echo "setup: filling npm's cache with the web page's packages (log: $log)"
if ! (cd "$lock_dir" && npm ci --prefer-offline --ignore-scripts --no-audit --no-fund) >>"$log" 2>&1; then
  echo "setup: npm ci of cockpit/package-lock.json failed; the last lines of $log:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
