#!/usr/bin/env bash
# The one list of Debian packages nolix needs to build, test and run its demo. Sourced by
# scripts/test.sh and scripts/demo.sh; installs only what is missing.
set -euo pipefail

NOLIX_PACKAGES=(
    build-essential cmake pkg-config git
    libxerces-c-dev libgammu-dev libcurl4-gnutls-dev
    libgtest-dev libgmock-dev
    python3 python3-aiosmtpd dnsmasq-base libxml2-utils
    clang-format
    clang libclang-rt-14-dev
    systemd
    qt6-base-dev qt6-translations-l10n fonts-dejavu-core
    iproute2
)

nolix_missing_packages() {
    local missing=() p
    for p in "${NOLIX_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    echo "${missing[@]:-}"
}

nolix_install_packages() {
    local missing
    missing=$(nolix_missing_packages)
    [ -z "$missing" ] && return 0
    echo "Installing missing packages: $missing"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
}
