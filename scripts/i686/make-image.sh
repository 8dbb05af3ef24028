#!/usr/bin/env bash
# Makes the guest in which the i686 (PE32) programs run: a Debian 12 root with
# wine32 beside wine64, Xvfb and the tools of the Wine bench, and Debian's own
# amd64 kernel (this machine's kernel cannot run 32-bit code, the emulated
# guest's can). Everything comes from Debian packages through debootstrap and
# apt; no image is mounted, the ext4 image is filled from the root directory
# by mke2fs -d.
#
# The chroot needs /proc and /sys (debootstrap mounts them too). The script
# runs in a mount namespace of its own, so those mounts are seen by no other
# process and vanish with the script's last process, however it ends (even
# killed outright): no mount stays under build/. /dev is never bound into the
# root: the chroot has debootstrap's device nodes and a devpts of its own.
# A signal also runs the exit trap, which unmounts them and removes the root.
#
# The result lives in build/i686-guest/<key>/ (rootfs.img, vmlinuz, initrd.img),
# where <key> is a hash of this script, so a change here makes a new image and
# an unchanged script reuses the one already made. A lock lets several callers
# ask at once: the second waits for the first and then finds the image ready.
#
#   scripts/i686/make-image.sh          # prints the image folder
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "$(id -u)" -eq 0 ] && [ -z "${TOLVAR_IMAGE_NAMESPACE:-}" ]; then
  # Older versions of this script could leave /proc, /sys or a bound /dev
  # mounted in their work folder when they were stopped.
  while read -r target; do
    case $target in "$PWD/build/i686-guest"/*) umount -l "$target" ;; esac
  done < <(findmnt -rno TARGET | LC_ALL=C sort -r)
  export TOLVAR_IMAGE_NAMESPACE=1
  # In a chroot whose root is no mount point, the root's propagation cannot
  # be changed: there the namespace keeps the propagation of the mount the
  # chroot lives in, and the exit trap unmounts whatever a signal leaves.
  propagation=private
  mountpoint -q / || propagation=unchanged
  exec unshare --mount --propagation "$propagation" bash "$0" "$@"
fi
# A signal ends the script through its exit trap.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

key=$(sha256sum scripts/i686/make-image.sh | cut -c1-16)
base=$PWD/build/i686-guest
image_dir=$base/$key
mkdir -p "$base"

exec 9>"$base/lock"
flock 9

if [ -e "$image_dir/ready" ]; then
  echo "$image_dir"
  exit 0
fi

# Images of older versions of this script are of no further use (nothing
# deletes across a mount).
find "$base" -mindepth 1 -maxdepth 1 -type d ! -name "$key" -exec rm -rf --one-file-system {} +

[ "$(id -u)" -eq 0 ] || { echo "making the guest image needs root (debootstrap, chroot)" >&2; exit 1; }

# The same Debian mirror that this machine's apt uses.
mirror=$(grep -rhoE '(URIs:|^deb) *https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null |
  grep -oE 'https?://[^ ]+' | head -n 1 || true)
mirror=${mirror:-http://deb.debian.org/debian}

started=$SECONDS
work=$base/work-$key
root=$work/root
cleanup() {
  for m in dev/pts proc sys; do
    mountpoint -q "$root/$m" 2>/dev/null && umount -l "$root/$m"
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
cleanup
mkdir -p "$root"

echo "guest image: debootstrap from $mirror" >&2
debootstrap --variant=minbase --arch=amd64 bookworm "$root" "$mirror" >"$base/debootstrap.log" 2>&1 ||
  { tail -n 30 "$base/debootstrap.log" >&2; exit 1; }

mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"

# The initrd needs only what finds and mounts the root disk.
mkdir -p "$root/etc/initramfs-tools/conf.d"
printf 'MODULES=list\nCOMPRESS=gzip\n' >"$root/etc/initramfs-tools/conf.d/tolvar"
printf '%s\n' virtio_pci virtio_blk ext4 >"$root/etc/initramfs-tools/modules"
printf 'ja_JP.UTF-8 UTF-8\nen_US.UTF-8 UTF-8\n' >"$root/etc/locale.gen"
# No daemons start inside the chroot.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"

echo "guest image: installing packages" >&2
chroot "$root" /bin/sh -e >"$base/packages.log" 2>&1 <<CHROOT || { tail -n 40 "$base/packages.log" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive LC_ALL=C
dpkg --add-architecture i386
echo "deb $mirror bookworm main" >/etc/apt/sources.list
echo "deb $mirror bookworm-updates main" >>/etc/apt/sources.list
apt-get update -q
# libzopfli1: a hostile test packs the catalogue again as the build does.
apt-get install -y -q --no-install-recommends \
  linux-image-amd64 initramfs-tools kmod \
  wine64 wine32:i386 xvfb xauth xdotool imagemagick \
  python3 zip unzip p7zip-full locales libstdc++6 zlib1g libzopfli1
locale-gen
apt-get clean
rm -rf /var/lib/apt/lists/*
CHROOT

# PID 1 of the guest: mounts what programs expect, takes the job folder over
# 9p, runs its run.sh with the serial console as output, and powers off. It
# never exits (that would panic the kernel); the power-off ends the emulator.
cat >"$root/sbin/tolvar-guest-init" <<'INIT'
#!/bin/sh
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
# The initrd has mounted some of these already.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sys /sys
mountpoint -q /dev || mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm /job
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
hostname guest
ip link set lo up 2>/dev/null || true
modprobe 9pnet_virtio
modprobe 9p
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=524288 job /job; then
  echo "guest: job started"
  /bin/sh /job/run.sh </dev/null >/dev/console 2>&1
  echo "guest: job ended with status $?"
else
  echo "guest: the job folder could not be mounted"
fi
sync
echo o >/proc/sysrq-trigger
while :; do sleep 60; done
INIT
chmod +x "$root/sbin/tolvar-guest-init"
echo "/dev/vda / ext4 defaults 0 1" >"$root/etc/fstab"

mkdir -p "$work/out"
cp "$root"/boot/vmlinuz-* "$work/out/vmlinuz"
cp "$root"/boot/initrd.img-* "$work/out/initrd.img"
for m in dev/pts proc sys; do umount -l "$root/$m"; done
rm -f "$root/usr/sbin/policy-rc.d"

echo "guest image: writing the disk" >&2
# Room for the Wine prefix (its 64- and 32-bit DLLs) and the tests' scratch
# files; the file is sparse, and the guest boots with -snapshot, so unused room
# costs nothing.
size_mb=$(( $(du -sm "$root" | cut -f1) + 6144 ))
mke2fs -q -t ext4 -m 0 -L guest -d "$root" "$work/out/rootfs.img" "${size_mb}M"
mv "$work/out" "$image_dir"
touch "$image_dir/ready"
echo "guest image made in $((SECONDS - started)) s ($(du -sh --apparent-size "$image_dir/rootfs.img" | cut -f1))" >&2
echo "$image_dir"
