#!/usr/bin/env bash
# Counts the instructions that one call of aes_encrypt_cbc_256 and of aes_decrypt_cbc_256
# executes under qemu-user: qemu translates one instruction at a time (-singlestep) and logs
# each execution (-d exec,nochain); the count of a run of the driver with CALLS calls, minus that
# of a run with none, divided by CALLS. Both runs make the same warm-up call first.
#   count_instructions.sh QEMU CPU DRIVER     prints: DIRECTION BYTES INSTRUCTIONS_PER_CALL
set -euo pipefail
qemu=$1 cpu=$2 driver=$3
calls=8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/log"

executed() {  # executed DIRECTION BYTES CALLS: instructions of the whole run
  wc -l <"$work/log" >"$work/count" &
  local counter=$!
  if ! "$qemu" -cpu "$cpu" -singlestep -d exec,nochain -D "$work/log" "$driver" "$@"; then
    kill "$counter" 2>/dev/null || true  # it may still wait for a log that qemu never opened
    echo "count_instructions.sh: $driver $* failed under $qemu -cpu $cpu" >&2
    exit 1
  fi
  wait "$counter"
  cat "$work/count"
}

for direction in encrypt decrypt; do
  for bytes in 15 1024; do
    base=$(executed "$direction" "$bytes" 0)
    total=$(executed "$direction" "$bytes" "$calls")
    echo "$direction $bytes $(( (total - base) / calls ))"
  done
done
