#!/usr/bin/env bash
# Installs every Debian package the project needs, only when something is missing.
# Idempotent and quiet when all is there; runs apt-get as root or through sudo.
set -euo pipefail

PACKAGES=(
    # toolchain
    build-essential cmake ninja-build pkg-config clang clang-format
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    # Qt 6
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins libgl-dev
    # X11
    libx11-dev libx11-xcb-dev libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev
    libxcb-composite0-dev libxcb-shape0-dev libxcb-xtest0-dev libxcb-ewmh-dev
    libxcb-icccm4-dev libxcb-keysyms1-dev libxcb-res0-dev libxcb-xfixes0-dev
    libxcb-xinput-dev libxcb-screensaver0-dev libxss-dev libxtst-dev libxkbcommon-dev
    # recognition
    libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-eng tesseract-ocr-chi-sim
    tesseract-ocr-chi-tra tesseract-ocr-jpn tesseract-ocr-kor tesseract-ocr-deu
    tesseract-ocr-fra tesseract-ocr-ita tesseract-ocr-spa tesseract-ocr-por
    tesseract-ocr-ara libzxing-dev
    # images
    libpng-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev zlib1g-dev libisal-dev
    # data, network, archives, crypto
    nlohmann-json3-dev libexpat1-dev libpugixml-dev libcurl4-openssl-dev libzip-dev
    libssl-dev libsqlite3-dev libfmt-dev libspdlog-dev
    # desktop settings (the wallpaper named by GNOME)
    libglib2.0-dev
    # fonts
    fonts-dejavu-core fonts-noto-core fonts-noto-color-emoji fonts-noto-cjk
    # headless runs and test peers
    xvfb xauth xdotool xclip x11-utils x11-xserver-utils openssl python3 dbus
    # the test desktops: a window manager and a compositing manager
    openbox picom
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    SUDO=(sudo)
fi
echo "setup: installing ${#missing[@]} package(s): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
