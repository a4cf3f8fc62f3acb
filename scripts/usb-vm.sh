#!/usr/bin/env bash
# The library's Linux device path, proven through the kernel's own usb-storage
# and sg drivers: boots Debian's kernel in QEMU with a small busybox initramfs,
# presents the virtual card as a USB gadget on dummy_udc, and runs the tools,
# the export checks and the discovery tests against /dev/sgN.
#
# Usage: scripts/usb-vm.sh            (needs: DACTYL_WITH_VM=1 scripts/setup.sh)
# Builds the needed targets of the default preset; the kernel package is
# downloaded once and unpacked under build/usb-vm (never installed).
# Exit status 0 when every check inside the guest passed. The guest's serial
# console is kept in build/usb-vm/console.log.
set -euo pipefail
cd "$(dirname "$0")/.."
began=$SECONDS
root=$PWD
work=$root/build/usb-vm
log=$work/console.log
mkdir -p "$work"
rm -f "$log"

# ---- this build's programs --------------------------------------------------
targets=(dactyl dactyl-sim usb_vm_checks test_platform_linux)
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target "${targets[@]}"
bin=$root/build/default
programs=(
  "$bin/src/cli/dactyl"
  "$bin/src/simulator/program/dactyl-sim"
  "$bin/tests/usb_vm/usb_vm_checks"
  "$bin/tests/devicelink/test_platform_linux"
)
for p in "${programs[@]}"; do [[ -x $p ]] || { echo "usb-vm: missing $p" >&2; exit 1; }; done

# ---- Debian's kernel, unpacked ------------------------------------------------
kernel_pkg=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
[[ -n $kernel_pkg ]] || { echo "usb-vm: no kernel package behind linux-image-amd64" >&2; exit 1; }
version=${kernel_pkg#linux-image-}
tree=$work/kernel-$version
if [[ ! -f $tree/boot/vmlinuz-$version ]]; then
  mkdir -p "$work/debs"
  (cd "$work/debs" && apt-get download "$kernel_pkg")
  rm -rf "$tree"
  dpkg-deb -x "$work/debs/${kernel_pkg}"_*.deb "$tree"
  depmod -b "$tree" "$version"
fi
moddir=$tree/lib/modules/$version

# ---- the initramfs ------------------------------------------------------------
rootfs=$work/rootfs
rm -rf "$rootfs"
mkdir -p "$rootfs"/{bin,sbin,dev,proc,sys,tmp,run,modules,opt/dactyl/lib,etc}
cp "$(command -v busybox)" "$rootfs/bin/busybox"
file "$rootfs/bin/busybox" 2>/dev/null | grep -q static || ldd "$rootfs/bin/busybox" 2>&1 | grep -q "not a dynamic" ||
  { echo "usb-vm: busybox is not static (install busybox-static)" >&2; exit 1; }

# Modules in load order, dependencies first, each once.
: >"$rootfs/modules/order"
for m in configfs dummy_hcd libcomposite usb_f_fs usb-storage sg sr_mod; do
  modprobe -d "$tree" -S "$version" --show-depends "$m" | awk '$1 == "insmod" {print $2}'
done | awk '!seen[$0]++' | while read -r ko; do
  name=$(basename "$ko")
  case $name in
    *.ko.xz) xz -dc "$ko" >"$rootfs/modules/${name%.xz}"; name=${name%.xz} ;;
    *.ko.zst) zstd -qdc "$ko" >"$rootfs/modules/${name%.zst}"; name=${name%.zst} ;;
    *) cp "$ko" "$rootfs/modules/$name" ;;
  esac
  echo "$name" >>"$rootfs/modules/order"
done

# The programs and every shared library they load, at the paths they load them from.
for p in "${programs[@]}"; do
  cp "$p" "$rootfs/opt/dactyl/"
  ldd "$p" | awk '/=> \// {print $3} /^[ \t]*\/[^ ]+ \(/ {print $1}' | while read -r lib; do
    case $lib in
      "$root"/*) cp -L "$lib" "$rootfs/opt/dactyl/lib/" ;;  # this build's own, found through LD_LIBRARY_PATH
      *) cp --parents -L -n "$lib" "$rootfs/" ;;
    esac
  done
done
cp "$root/scripts/usb-vm-guest.sh" "$rootfs/opt/dactyl/guest.sh"
cp "$root/packaging/udev/60-dactyllink.rules" "$rootfs/opt/dactyl/"

cat >"$rootfs/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin:/sbin:/opt/dactyl LD_LIBRARY_PATH=/opt/dactyl/lib
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
echo "usb-vm: guest up"
for m in $(cat /modules/order); do insmod /modules/$m || echo "usb-vm: insmod $m failed"; done
mount -t configfs configfs /sys/kernel/config
sh /opt/dactyl/guest.sh
echo "usb-vm: result $?"
sync
poweroff -f
EOF
chmod +x "$rootfs/init"
(cd "$rootfs" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.gz"

# ---- boot -------------------------------------------------------------------
# KVM when it works; on some hosts the kernel hangs early under it ("Probing
# EDD"), so a KVM boot that shows no sign of life soon is dropped for TCG.
run_vm() {  # accel, limit in seconds for the guest to come up, limit for the whole run
  local accel=$1 up_limit=$2 limit=$3
  : >"$log"
  local args=(-m 768 -smp 1 -display none -monitor none -no-reboot -serial "file:$log"
    -kernel "$tree/boot/vmlinuz-$version" -initrd "$work/initramfs.gz"
    -append "console=ttyS0 panic=-1 quiet loglevel=4 edd=off")
  if [[ $accel == kvm ]]; then args+=(-accel kvm -cpu host); else args+=(-accel tcg); fi
  qemu-system-x86_64 "${args[@]}" &
  local pid=$! started=$SECONDS
  while kill -0 "$pid" 2>/dev/null; do
    if ! grep -qs "usb-vm: guest up" "$log" && ((SECONDS - started > up_limit)); then
      echo "usb-vm: no sign of the guest after ${up_limit} s under $accel"
      kill "$pid"; wait "$pid" 2>/dev/null || true
      return 2
    fi
    if ((SECONDS - started > limit)); then
      echo "usb-vm: the guest did not finish within ${limit} s under $accel"
      kill "$pid"; wait "$pid" 2>/dev/null || true
      return 1
    fi
    sleep 1
  done
  wait "$pid" 2>/dev/null || true
  return 0
}

booted=1
if [[ -r /dev/kvm && -w /dev/kvm ]]; then
  if run_vm kvm 20 200; then
    booted=0
  else
    rc=$?
    if ((rc == 2)); then echo "usb-vm: falling back to TCG"; fi
  fi
fi
if ((booted != 0)) && ! grep -qs "usb-vm: result" "$log"; then
  run_vm tcg 90 240 || true
fi

sed 's/\r$//' "$log"
result=$(sed -n 's/^usb-vm: result \([0-9]*\).*/\1/p' "$log" | tail -1)
echo "usb-vm: took $((SECONDS - began)) s"
if [[ $result == 0 ]]; then
  echo "usb-vm: PASSED"
  exit 0
fi
echo "usb-vm: FAILED (guest result '${result:-none}'; console in $log)"
exit 1
