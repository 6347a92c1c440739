#!/usr/bin/env bash
# Installs the Debian packages that building, testing, fuzzing, benchmarking
# and packaging need (only those that are missing), and makes the German
# locale that the translation tests run under.
set -euo pipefail

packages=(
  cmake g++ make libgtest-dev gettext procps util-linux   # build and tests
  clang libclang-rt-14-dev clang-format                   # clang suite, fuzzing, format check
  libbenchmark-dev                                        # benchmarks
  mandoc bash-completion                                  # manual pages, completion
  rpm lintian file dpkg-dev fakeroot                      # packages
  debhelper devscripts rpmlint elfutils diffoscope-minimal git  # Debian source package, rpm recipe, hardening-check, debuginfo, reproducibility
  ansible-lint pylint pycodestyle yamllint python3-voluptuous   # the collection's checks (ansible-test's checkers offline)
  locales                                                 # German test locale
  ansible-core                                            # Ansible collection
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: run as root to install ${missing[*]}" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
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
  locale-gen >/dev/null
fi
