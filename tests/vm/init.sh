#!/bin/sh
# The guest's first process: mounts what the programs need, loads the USB
# serial modules when the boot asks for adapters, runs /case.sh with its
# output on the console between two marks the host splits the log by, and
# powers off.  Whatever the case does, the machine ends.
/bin/busybox mkdir -p /proc /sys /dev /tmp /usr/bin /usr/sbin /sbin
/bin/busybox --install -s
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
exec </dev/console >/dev/console 2>&1

usb=0
for word in $(cat /proc/cmdline); do
    case "$word" in rte.usb=1) usb=1 ;; esac
done
if [ "$usb" = 1 ]; then
    for m in usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio; do
        insmod "/modules/$m.ko" || echo "@@vm insmod $m failed"
    done
    # The adapters enumerate after the modules are in; each shows up as a
    # device node the case can open.
    n=0
    while [ ! -e /dev/ttyUSB1 ] && [ "$n" -lt 200 ]; do
        sleep 0.05
        n=$((n + 1))
    done
fi

# COM1 and COM2 as the case's programs find them.
if [ "$usb" = 1 ]; then
    export RTE_COM1=/dev/ttyUSB0 RTE_COM2=/dev/ttyUSB1
else
    export RTE_COM1=/dev/ttyS0 RTE_COM2=/dev/ttyS1
fi
export PATH=/bin:/sbin:/usr/bin:/rte
export HOME=/tmp XDG_CONFIG_HOME=/tmp/config RTE_UI=headless
cd /rte
echo "@@vm begin"
sh /case.sh
echo "@@vm end $?"
# What was written to the console may still be on its way out of the
# UART; powering off now would cut it.  The host answers the end mark
# once it has it, and everything before it, so then nothing is left.
read -r -t 60 bye
sync
poweroff -f
