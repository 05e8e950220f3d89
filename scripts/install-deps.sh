#!/usr/bin/env bash
# Installs the Debian packages the build needs; skips those already present. Safe to run again.
set -euo pipefail

packages=(
    # toolchain, and the generators of the shader language's scanner and grammar
    g++ cmake ninja-build ccache make flex bison
    # the faster linker: most of a warm build is linking test programs
    lld
    # the sanitizer build (make test) and its fuzz targets: clang with its libFuzzer runtime
    clang libclang-rt-14-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # managed runtime (embedded through our runtime library) and the C# compiler
    mono-runtime libmono-2.0-dev mono-mcs
    # windows, their events and message boxes
    libsdl2-dev pkg-config
    # OpenGL: contexts through EGL (headless) or SDL2, Mesa's software renderer, a private X server for window tests
    libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri xvfb xauth
    # key presses into a player's window on the private X server (the input test)
    xdotool
    # the Windows compile of the portable libraries (make check-portable)
    g++-mingw-w64-x86-64
    # run-time DXT compression (a single header)
    libstb-dev
    # PNG and JPEG decoding and PNG encoding
    libpng-dev libjpeg62-turbo-dev zlib1g-dev
    # SHA-1 of the device identifier
    libssl-dev
    # the physics kit's rigid-body dynamics and collision detection
    libbullet-dev
    # the audio kit's decoders (Ogg Vorbis, MPEG audio, tracker modules) and the encoders of test clips
    libvorbis-dev libmpg123-dev libopenmpt-dev libmp3lame-dev
    # dynamic fonts: the glyph rasteriser, installed-font lookup, and the face behind the built-in font
    libfreetype-dev libfontconfig-dev fonts-dejavu-core
    # the LZMA SDK's sources: web streams decode with its decoder, DataForge writes them with its encoder
    lzma-dev
    # downloads over HTTP and HTTPS (the TLS library comes with it)
    libcurl4-openssl-dev
    # navigation: the system's navigation library, an oracle for tests and a baseline for benchmarks only
    librecast-dev
    # multiplayer: reliable UDP under our peer layer
    libenet-dev
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
