#!/usr/bin/env bash
# The Wine end-to-end tests on the product itself: the i686 build (stub, test
# driver and fixtures, all PE32) runs under wine32 in an emulated Debian 12
# machine (qemu-system-x86_64, TCG), since this machine's kernel cannot run
# 32-bit code. One boot runs the whole batch:
#
#   scripts/i686/wine-tests.sh [--no-build] [run_wine_tests.py options]
#
# Without -k it runs the tests named in scripts/i686/selection.txt (see there
# why not all). --no-build trusts the win32 and host builds that the
# caller made. The guest image comes from make-image.sh (cached under
# build/i686-guest). Timeouts are multiplied by TOLVAR_I686_TIME_FACTOR
# (default 8), and by as much again as the emulated machine runs slower than
# on a quiet host (scripts/i686/guest_speed.py measures it when the guest has
# booted, and again every minute while the tests run); the whole boot is limited to TOLVAR_I686_LIMIT seconds. When even so
# the batch cannot end in time, the stage fails with one line that says how
# much slower the machine runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
# A signal ends the script through its exit trap, which stops the emulator.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

build=1
if [ "${1:-}" = "--no-build" ]; then
  build=0
  shift
fi
if ((build)); then
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j 2
  cmake --preset host >/dev/null
  cmake --build --preset host -j 2 --target tolvar-build
fi

# What the batch takes in a guest that runs at the expected speed, at most:
# the selection took 336 s on 2026-12-13 (18 tests, the Wine prefix
# included) beside the other stages of a test command. For a batch of -k
# patterns it is not known.
batch=0
if [[ " $* " != *" -k "* ]]; then
  batch=340
  while read -r name _; do
    [ -n "$name" ] && [ "${name:0:1}" != "#" ] && set -- "$@" -k "$name"
  done <scripts/i686/selection.txt
fi

image=$(bash scripts/i686/make-image.sh | tail -n 1)

# The job folder that the guest mounts: the sources (the tests read some of
# them), the i686 programs, the host's tolvar-build (the guest is amd64 Debian
# 12 too) and the script the guest runs.
job=$PWD/build/i686-guest/job
rm -rf "$job"
mkdir -p "$job/repo"
tar -C . --exclude=./build --exclude=./.git -cf - . | tar -C "$job/repo" -xf -
mkdir -p "$job/repo/build/win32/platform/win32" "$job/repo/build/win32/runtime" \
  "$job/repo/build/host/tools/builder"
cp build/win32/platform/win32/tolvar-stub.exe "$job/repo/build/win32/platform/win32/"
# The packed catalogue as the build made it: a test damages its bytes.
cp build/win32/runtime/catalog_data.cpp "$job/repo/build/win32/runtime/"
cp -r build/win32/wine "$job/repo/build/win32/wine"
cp build/host/tools/builder/tolvar-build "$job/repo/build/host/tools/builder/"

factor=${TOLVAR_I686_TIME_FACTOR:-8}
limit=${TOLVAR_I686_LIMIT:-2400}
{
  echo "set -u"
  # The Wine prefix and every scratch folder live on the guest's own disk:
  # 9p is slow and the prefix needs symbolic links.
  echo "cp -a /job/repo /root/repo && cd /root/repo || exit 1"
  echo "export LANG=C.UTF-8"
  echo "factor=\$(python3 scripts/i686/guest_speed.py $factor $batch $limit /job/verdict) ||"
  echo "  { echo slow >/job/status; sync; exit 0; }"
  echo "export TOLVAR_WINE_TIME_FACTOR=\$factor TOLVAR_WINE_TIME_FACTOR_FILE=/tmp/time-factor"
  echo "python3 scripts/i686/guest_speed.py --follow $factor /tmp/time-factor &"
  echo 'follower=$!'
  printf 'python3 tests/wine/run_wine_tests.py --build build/win32'
  printf ' %q' "$@"
  echo
  echo 'status=$?'
  echo 'kill $follower'
  echo "cp -r build/win32/wine-logs /job/wine-logs 2>/dev/null"
  echo 'echo "$status" >/job/status'
  echo 'sync'
} >"$job/run.sh"

started=$SECONDS

# One boot of the guest; its console goes to $job/console.log and, as it
# grows, to the output, so a long run shows its progress.
boot() {
  local console=$job/console.log shown=0 lines qemu
  rm -f "$console"
  # Under TCG the guest's -cpu max has SMAP, and wine32's return to user mode
  # then oopses the guest kernel: SMAP off. One CPU is faster than two. On a
  # busy host the emulated timer can miss the kernel's IO-APIC timer check,
  # which then panics: no_timer_check.
  nice -n 10 qemu-system-x86_64 \
    -accel tcg -cpu max,-smap -m 2048 -smp 1 \
    -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
    -append "console=ttyS0 root=/dev/vda rw init=/sbin/tolvar-guest-init panic=-1 no_timer_check quiet" \
    -drive "file=$image/rootfs.img,format=raw,if=virtio" -snapshot \
    -virtfs "local,path=$job,mount_tag=job,security_model=none,id=job" \
    -nic none -no-reboot -display none -monitor none -serial "file:$console" \
    </dev/null >"$job/qemu.log" 2>&1 &
  qemu=$!
  trap 'kill "$qemu" 2>/dev/null || true' EXIT
  while kill -0 "$qemu" 2>/dev/null; do
    if ((SECONDS - started > limit)); then
      echo "i686 guest: still running after ${limit} s; stopped" >&2
      kill "$qemu" 2>/dev/null || true
      break
    fi
    sleep 2
    if [ -f "$console" ]; then
      lines=$(wc -l <"$console")
      if ((lines > shown)); then
        sed -n "$((shown + 1)),${lines}p" "$console"
        shown=$lines
      fi
    fi
  done
  wait "$qemu" 2>/dev/null || true
  trap - EXIT
  [ -f "$console" ] && sed -n "$((shown + 1)),\$p" "$console"
  cat "$job/qemu.log"
  grep -q "^guest: job started" "$console" 2>/dev/null
}

echo "i686 guest: booting $image (limit ${limit} s)"
# A guest that never got as far as the job (its kernel failed to start) is
# booted once more; a job that ran is never repeated.
boot || { echo "i686 guest: the guest did not start the job; booting again"; boot || true; }

echo "i686 guest: $((SECONDS - started)) s; logs in $job"
status=$(cat "$job/status" 2>/dev/null || echo "none")
if [ "$status" = "slow" ]; then
  echo "i686 Wine tests not run: $(cat "$job/verdict")" >&2
  exit 1
fi
if [ "$status" != "0" ]; then
  echo "i686 Wine tests failed (status $status)" >&2
  exit 1
fi
