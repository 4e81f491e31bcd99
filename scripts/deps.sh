# Installs the Debian packages that building and testing need, when any is missing.
# Sourced by the other scripts.

BRONDAL_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libsodium-dev libsecret-1-dev
  libcpp-httplib-dev libidn2-dev libyaml-cpp-dev
  libicu-dev minisign
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev libayatana-appindicator3-dev libnotify-dev libbrotli-dev
  clang libclang-rt-14-dev clang-format
  dbus gnome-keyring gcr libsecret-tools gzip lua5.4 ca-certificates
  chromium
  g++-mingw-w64-x86-64-posix python3
  xvfb xauth dbus-x11 xdotool imagemagick fonts-dejavu-core python3-gi python3-dbus gir1.2-gdkpixbuf-2.0
  openbox webkit2gtk-driver at-spi2-core gir1.2-atspi-2.0
)

brondal_install_packages() {
  local missing=()
  local package
  for package in "${BRONDAL_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}" </dev/null
}
