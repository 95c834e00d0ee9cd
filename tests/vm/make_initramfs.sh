#!/bin/sh
# make_initramfs.sh OUT KERNEL_DIR BIN_DIR INIT
# The guest's root file system as a cpio archive (newc, uncompressed):
# busybox, the programs of BIN_DIR with their resource files and the
# shared libraries ldd names for them, the USB serial modules of the
# unpacked kernel package in KERNEL_DIR, and INIT as /init.  A test appends
# a second archive with its case; the kernel lays both out in one tree.
set -eu
out=$1 kernel=$2 bin=$3 init=$4
root=$(mktemp -d "${TMPDIR:-/tmp}/vm-root.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/rte" "$root/modules" "$root/lib64" \
         "$root/lib/x86_64-linux-gnu"
busybox=$(command -v busybox)
# A dynamically linked busybox would need its own libraries; the static
# one (busybox-static) runs alone.
if ! file -L "$busybox" 2>/dev/null | grep -q 'statically linked'; then
    echo "make_initramfs: $busybox is not statically linked (busybox-static)" >&2
    exit 1
fi
cp "$busybox" "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
for p in duotap divport taprec; do
    if command -v strip >/dev/null; then
        strip -o "$root/rte/$p" "$bin/$p"
    else
        cp "$bin/$p" "$root/rte/"
    fi
    ldd "$bin/$p" | awk '/=> \//{print $3} /^\t\/lib/{print $1}'
done | sort -u | while read -r lib; do
    dest="$root$lib"
    mkdir -p "$(dirname "$dest")"
    [ -e "$dest" ] || cp -L "$lib" "$dest"
done
cp "$bin"/*.uir "$root/rte/"
for ko in $(find "$kernel/lib/modules" -name usb-common.ko -o -name usbcore.ko \
              -o -name xhci-hcd.ko -o -name xhci-pci.ko -o -name usbserial.ko \
              -o -name ftdi_sio.ko); do
    cp "$ko" "$root/modules/"
done
cp "$init" "$root/init"
cp "$(dirname "$init")/lib.sh" "$root/lib.sh"
chmod 755 "$root/init"
(cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$out.tmp"
mv "$out.tmp" "$out"
