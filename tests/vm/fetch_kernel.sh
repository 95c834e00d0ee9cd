#!/bin/sh
# fetch_kernel.sh DIR
# Fetches the kernel package that Debian's linux-image-amd64 depends on
# (apt-get download: nothing installed) and unpacks into DIR/kernel only
# what the guest boots: the image and the USB serial modules.  Done once;
# DIR/kernel/ok marks a finished fetch.  Exit 0 with one line on stderr
# when there is nothing to fetch from, so the suite skips its cases.
set -u
dir=$1
[ -e "$dir/kernel/ok" ] && exit 0
mkdir -p "$dir" || exit 1
# Absolute: the download runs in a folder of its own.
dir=$(cd "$dir" && pwd) || exit 1
sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
pkg() { apt-cache depends linux-image-amd64 2>/dev/null |
        awk '/Depends: linux-image-[0-9]/{print $2; exit}'; }
name=$(pkg)
if [ -z "$name" ]; then
    $sudo apt-get update -qq >/dev/null 2>&1
    name=$(pkg)
fi
if [ -z "$name" ]; then
    echo "fetch_kernel: apt knows no linux-image-amd64; the vm cases will skip" >&2
    exit 0
fi
work=$(mktemp -d "$dir/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# As root, apt hands the download to its _apt user, which must be able to
# write the folder.
chmod 755 "$work"
if ! (cd "$work" && apt-get download -qq "$name" 2>"$work/err"); then
    echo "fetch_kernel: apt-get download $name failed: $(tail -n 1 "$work/err"); the vm cases will skip" >&2
    exit 0
fi
dpkg -x "$work"/*.deb "$work/x" || exit 1
rm -rf "$dir/kernel"
mkdir -p "$dir/kernel/lib/modules"
cp "$work"/x/boot/vmlinuz-* "$dir/kernel/vmlinuz"
k=$(ls "$work/x/lib/modules")
for m in drivers/usb/common/usb-common.ko drivers/usb/core/usbcore.ko \
         drivers/usb/host/xhci-hcd.ko drivers/usb/host/xhci-pci.ko \
         drivers/usb/serial/usbserial.ko drivers/usb/serial/ftdi_sio.ko; do
    mkdir -p "$dir/kernel/lib/modules/$k/$(dirname "$m")"
    cp "$work/x/lib/modules/$k/kernel/$m" "$dir/kernel/lib/modules/$k/$m" || exit 1
done
echo "$name" >"$dir/kernel/ok"
