# Sourced by the scripts: installs the Debian packages that building, running
# and testing need, when any of them is missing.
TESSARO_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-translations-l10n qtkeychain-qt6-dev liblhasa-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libcrypto++-dev libbotan-2-dev liburing-dev
  lhasa libarchive-tools jlha-utils
  clang clang-format libclang-rt-14-dev lld
  xvfb xdotool xauth fonts-ipafont-gothic fonts-noto-cjk dbus-x11 gnome-keyring openbox
  librsvg2-bin help2man man-db groff-base dpkg-dev file lintian appstream python3
  desktop-file-utils shared-mime-info libglib2.0-bin libxml2-utils bash-completion
  locales libc-l10n
)

tessaro_install_deps() {
  local missing=()
  for p in "${TESSARO_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
