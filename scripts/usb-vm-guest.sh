#!/bin/sh
# Runs inside the USB test VM (scripts/usb-vm.sh): the virtual card as a USB
# gadget on dummy_udc, and the library's Linux device path against it through
# usb-storage and sg. Exit status: the number of failed steps.
export HOME=/tmp
control_dir=/run/dactyl-sim
control=$control_dir/.dactyl-sim/usb-gadget.ctl
export DACTYL_USB_VM_CONTROL=$control
failed=0

step() {  # name, command...: runs it, says how it went
  name=$1
  shift
  echo "---- $name"
  "$@"
  rc=$?
  if [ $rc -eq 0 ]; then echo "---- $name: ok"; else echo "---- $name: FAILED ($rc)"; failed=$((failed + 1)); fi
}

sim() { dactyl-sim "$@" --dir "$control_dir"; }

# The reader's sg node, once the kernel has made it (up to 30 s).
wait_for_reader() {
  i=0
  while [ $i -lt 300 ]; do
    for d in /sys/class/scsi_generic/sg*; do
      [ -e "$d/device/vendor" ] || continue
      if grep -q KEST "$d/device/vendor" && [ -c "/dev/$(basename "$d")" ]; then
        echo "reader at /dev/$(basename "$d") after $((i / 10)).$((i % 10)) s"
        return 0
      fi
    done
    sleep 0.1
    i=$((i + 1))
  done
  echo "no reader appeared"
  ls -l /sys/class/scsi_generic/ 2>&1
  return 1
}

# The reader is gone once no sg device of it is left.
wait_for_gone() {
  i=0
  while [ $i -lt 300 ]; do
    grep -qs KEST /sys/class/scsi_generic/sg*/device/vendor || return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

readers_lists_it() {
  out=$(dactyl readers) || return 1
  echo "$out"
  echo "$out" | grep -q '/dev/sg[0-9]*#cdrom&ven_kest&prod_finger_module&rev_1.00#sg[0-9]*$'
}

identify_finds() {  # slot
  out=$(dactyl identify) || { echo "$out"; return 1; }
  echo "$out"
  echo "$out" | grep -q "$1"
}

# A finger wait broken off by pulling the reader out: exit 3, well before any
# guard would have to stop it.
unplug_during_finger_wait() {
  sim lift --auto || return 1
  dactyl identify >/tmp/identify.out 2>&1 &
  pid=$!
  sleep 2
  kill -0 $pid 2>/dev/null || { echo "identify ended before the unplug:"; cat /tmp/identify.out; return 1; }
  sim unplug || return 1
  i=0
  while kill -0 $pid 2>/dev/null && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
  if kill -0 $pid 2>/dev/null; then
    echo "identify still waits 20 s after the unplug"
    kill -9 $pid
    return 1
  fi
  wait $pid
  rc=$?
  cat /tmp/identify.out
  echo "identify ended $((i / 10)).$((i % 10)) s after the unplug with exit $rc"
  [ $rc -eq 3 ] || return 1
  wait_for_gone
}

# A transfer the reader fails (a phase error on the bus) fails the command,
# and the next command finds the reader as before.
failed_transfer_fails_the_command() {
  sim fault fail 0x34 || return 1
  dactyl info
  rc=$?
  echo "info with a failed size query: exit $rc"
  [ $rc -eq 1 ] || return 1
  dactyl info >/dev/null
}

# A reader that never answers: the request ends at its own time-out (3 s for
# the size query, in seconds, not milliseconds), and the reader works again
# after the host's reset.
silent_reader_times_out() {
  sim fault noreply 0x34 || return 1
  start=$(date +%s)
  dactyl info
  rc=$?
  took=$(($(date +%s) - start))
  echo "info with a size query never answered: exit $rc after $took s"
  [ $rc -ne 0 ] && [ $took -ge 2 ] && [ $took -lt 60 ] || return 1
  wait_for_reader && dactyl info >/dev/null
}

replug_is_found() {
  sim plug || return 1
  wait_for_reader || return 1
  readers_lists_it
}

dactyl-sim usb-gadget --dir "$control_dir" >/tmp/gadget.log 2>&1 &
gadget=$!
step "gadget appears as /dev/sgN" wait_for_reader
cat /tmp/gadget.log
for d in /sys/class/scsi_generic/sg*; do
  echo "$d: type $(cat $d/device/type) vendor '$(cat $d/device/vendor)' model '$(cat $d/device/model)' rev '$(cat $d/device/rev)'"
done
step "dactyl readers" readers_lists_it
step "dactyl info" dactyl info
step "auto-press finger 7" sim press 7 --auto
step "dactyl enroll 1" dactyl enroll 1
step "dactyl identify" identify_finds 1
step "dactyl verify 1" dactyl verify 1
step "dactyl delete 1" dactyl delete 1
step "exports of each family" usb_vm_checks
step "discovery against the real sysfs" env DACTYL_EXPECT_USB_READER=1 test_platform_linux
step "a failed transfer fails the command" failed_transfer_fails_the_command
step "a silent reader times out" silent_reader_times_out
step "unplug during a finger wait" unplug_during_finger_wait
step "re-plug is found again" replug_is_found
sim stop >/dev/null
wait $gadget

# The largest sensor the protocol allows: one image is more than usb-storage
# moves in one transfer by default; the udev rule's limit (applied here by hand,
# the guest has no udev) lets it through.
largest_sensor_with_the_rule() {
  wait_for_gone || return 1
  dactyl-sim usb-gadget --dir "$control_dir" --width 255 --height 255 --auto 7 >/tmp/gadget-large.log 2>&1 &
  large=$!
  wait_for_reader || return 1
  limit=$(sed -n 's/.*ATTR{max_sectors}="\([0-9]*\)".*/\1/p' /opt/dactyl/60-dactyllink.rules)
  for d in /sys/bus/scsi/devices/*; do
    grep -qs KEST "$d/vendor" && echo "$limit" >"$d/max_sectors" && echo "max_sectors $(cat "$d/max_sectors") on $d"
  done
  dactyl capture --out /tmp/large.png
  rc=$?
  sim stop >/dev/null
  wait $large
  return $rc
}
step "the largest sensor, with the udev rule's transfer limit" largest_sensor_with_the_rule
echo "---- gadget log"
cat /tmp/gadget.log
echo "---- kernel messages"
dmesg | grep -iE "usb|scsi|sg|sr |storage|gadget|udc" | tail -40
echo "---- $failed step(s) failed"
exit $failed
