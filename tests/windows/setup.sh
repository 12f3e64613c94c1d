#!/usr/bin/env bash
# Installs what the Windows cross builds and their tests need, and only what is missing:
# the mingw-w64 cross compilers, GoogleTest's sources (built for Windows), Wine's 64-bit and
# 32-bit loaders and, on a machine that cannot run 32-bit x86 code itself, qemu-i386 (8 or later)
# registered with binfmt_misc so that Wine's 32-bit loader runs emulated. Safe to run again:
# every step checks first. About a minute and 3 GB the first time.
#
# RPKG_WINE32_QEMU=1 forces the emulated 32-bit path even where native 32-bit code runs.
set -euo pipefail

SUDO=""
[ "$(id -u)" != 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
packages=(g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 binutils-mingw-w64-i686
          binutils-mingw-w64-x86-64 libz-mingw-w64-dev libcli11-dev nlohmann-json3-dev wine64
          wine32:i386 googletest
          # The installer window's test: a virtual display, keys and clicks, screenshots, and
          # a font with Chinese characters for Wine to show.
          xvfb xdotool x11-apps imagemagick fonts-wqy-microhei)
backports_sources=/etc/apt/sources.list.d/rpkg-bookworm-backports.sources
binfmt=/proc/sys/fs/binfmt_misc

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

updated=0
apt_update() {
    if [ "$updated" = 0 ]; then
        $SUDO apt-get update -qq
        updated=1
    fi
}

# 1. The i386 architecture, for wine32.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture"
    $SUDO dpkg --add-architecture i386
fi

# 2. Cross compilers and Wine.
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    apt_update
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# 3. Can this machine run 32-bit x86 code? A 96-byte i386 ELF that exits with 42 through int 0x80
#    tells, unless an emulator is already registered for such programs.
qemu_ok() {
    command -v qemu-i386 >/dev/null 2>&1 || return 1
    local major
    major="$(qemu-i386 --version | sed -n 's/^qemu-i386 version \([0-9]*\)\..*/\1/p')"
    [ -n "$major" ] && [ "$major" -ge 8 ]
}
registered_ok() {
    [ -e "$binfmt/qemu-i386" ] || return 1
    grep -qx enabled "$binfmt/qemu-i386" &&
        grep -qx "interpreter $(command -v qemu-i386 2>/dev/null)" "$binfmt/qemu-i386" &&
        grep -q '^flags:.*F' "$binfmt/qemu-i386" && qemu_ok
}
runs_i386_natively() {
    local probe status
    probe="$(mktemp)"
    printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00'\
'\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00'\
'\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08'\
'\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00'\
'\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' >"$probe"
    chmod +x "$probe"
    status=0
    "$probe" 2>/dev/null || status=$?
    rm -f "$probe"
    [ "$status" = 42 ]
}

# The Debian archive this machine already installs from: the first address of a deb822 stanza
# (sources.list.d/*.sources) or of a one-line "deb" entry (sources.list, sources.list.d/*.list)
# whose suite is bookworm or bookworm-updates; the security archive never serves backports.
debian_mirror() {
    local f
    {
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] || continue
            awk 'function flush() { if (deb && suite && uris != "") print uris; deb = 0; suite = 0; uris = "" }
                 /^[ \t]*$/ { flush(); next }
                 /^[ \t]*#/ { next }
                 tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
                 tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == "bookworm" || $i == "bookworm-updates") suite = 1 }
                 tolower($1) == "uris:" { uris = $2 }
                 END { flush() }' "$f"
        done
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$f" ] || continue
            # deb [options] URI SUITE COMPONENTS...
            awk '$1 == "deb" { i = 2
                               if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                               if ($(i + 1) == "bookworm" || $(i + 1) == "bookworm-updates") print $i }' "$f"
        done
    } | grep -v -e security -e '^$' | head -1 || true
}

if [ -d "$binfmt" ] && ! [ -e "$binfmt/register" ]; then
    $SUDO mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
fi

# A stale registration (another interpreter, an old qemu, or without F) is dropped.
if [ -e "$binfmt/qemu-i386" ] && ! registered_ok; then
    echo -1 | $SUDO tee "$binfmt/qemu-i386" >/dev/null
fi

if registered_ok; then
    echo "setup: 32-bit programs run under $(qemu-i386 --version | head -1)"
elif [ "${RPKG_WINE32_QEMU:-0}" != 1 ] && runs_i386_natively; then
    echo "setup: this machine runs 32-bit x86 code natively"
else
    # qemu-user of bookworm (7.2) cannot run Wine's 32-bit loader; the backports one can.
    if ! qemu_ok; then
        if ! [ -e "$backports_sources" ] && ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
            mirror="$(debian_mirror)"
            if [ -z "$mirror" ]; then
                echo "setup: no Debian archive is configured in /etc/apt/sources.list or" \
                     "/etc/apt/sources.list.d/ to add bookworm-backports from; configure one" \
                     "(or install qemu-user 8 or later by hand) and run this again" >&2
                exit 1
            fi
            echo "setup: adding bookworm-backports from $mirror"
            printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
                "$mirror" | $SUDO tee "$backports_sources" >/dev/null
            updated=0
        fi
        echo "setup: installing qemu-user from bookworm-backports"
        apt_update
        $SUDO apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user >/dev/null
        qemu_ok || { echo "setup: qemu-i386 8 or later is needed" >&2; exit 1; }
    fi
    [ -e "$binfmt/register" ] || { echo "setup: binfmt_misc cannot be mounted" >&2; exit 1; }
    magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\xfc\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    # F: the interpreter is opened now, so it is found from any mount namespace or chroot.
    printf ':qemu-i386:M::%s:%s:%s:F' "$magic" "$mask" "$(command -v qemu-i386)" |
        $SUDO tee "$binfmt/register" >/dev/null
    registered_ok || { echo "setup: registering qemu-i386 with binfmt_misc failed" >&2; exit 1; }
    echo "setup: 32-bit programs run under $(qemu-i386 --version | head -1)"
fi
