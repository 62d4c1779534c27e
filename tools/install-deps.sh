#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, skipping those already present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config python3
  zlib1g-dev libbz2-dev libicu-dev qt6-base-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev p7zip-full locales libsqlite3-dev
  binutils
  lld  # the linker of the test executables (it links them in half the time of ld)
  xvfb  # the edit controls' demo form runs in a real X server in its own test
  xdotool  # to drive the demo form by hand in that server (its test moves the pointer itself)
  fonts-dejavu-core  # the controls' and the application's tests pin their font to DejaVu Sans
  x11-apps  # xwd: the application's end-to-end script (tools/e2e-xvfb.sh) saves its screens
)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi

# One query for every package (a query each took a few seconds in all on a loaded machine).
missing=()
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$NF == "installed" && $(NF - 1) == "ok" { printf "%s ", $1 }' || true)"
for p in "${packages[@]}"; do
  if [[ "$installed" != *" $p "* ]]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Packages are missing and this is not root: run as root, or install them: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The collation tests switch the process locale to show that nothing depends on it.
if command -v locale-gen >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then
  need_gen=0
  for l in de_DE.UTF-8 tr_TR.UTF-8 en_US.UTF-8; do
    if ! locale -a 2>/dev/null | grep -qi "^${l%%.*}\.utf-\?8$"; then
      sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
      need_gen=1
    fi
  done
  if [ $need_gen -eq 1 ]; then
    locale-gen >/dev/null
  fi
fi
