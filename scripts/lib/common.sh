# Shared by the scripts: package installation and the build.
# shellcheck shell=bash

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

packages=(
    g++ cmake ninja-build pkg-config ccache
    qt6-base-dev qt6-qpa-plugins
    libcurl4-openssl-dev libssl-dev zlib1g-dev
    libpq-dev postgresql-15 postgresql-client-15 pgbouncer
    libpugixml-dev nlohmann-json3-dev libcpp-httplib-dev
    qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus-daemon
    openssl xvfb xauth imagemagick
    dpkg-dev file librsvg2-bin desktop-file-utils appstream lintian
    qt6-charts-dev libqt6opengl6-dev prometheus systemd
)

# Installs what is missing; says nothing when everything is there.
install_packages() {
    local missing=()
    local p
    for p in "${packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# configure DIR [cmake options...]
configure() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# build DIR [cmake options...]: configures and builds everything
build() {
    configure "$@"
    cmake --build "$1" --parallel "$(nproc)"
}
