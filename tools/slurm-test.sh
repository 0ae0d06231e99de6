#!/usr/bin/env bash
# The Slurm job array of docs/farm.md run for real, as root (CI runs it after
# tools/package-test.sh): installs Debian's slurm-wlm and munge when they are
# missing, starts a one-node cluster on this machine (munged with a key made
# here, slurmctld and slurmd, configured from a temporary folder and listening
# on free ports, so that nothing of the system's own configuration is used or
# changed), installs the project's package, submits the guide's flight.sbatch
# on a ten-frame flight, waits for it (bounded), and checks that the pictures
# equal a full run's byte for byte and that each task's exit code is quarlen's
# status as the guide says. Stops its daemons and removes the package and the
# temporary folder on the way out, also on failure.
#   tools/slurm-test.sh [BUILD_DIR]        default: build
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=$(realpath "${1:-build}")
name=slurm-test.sh
[ "$(id -u)" -eq 0 ] || { echo "$name: needs root (apt-get, the cluster's daemons); skipped" >&2; exit 0; }
fail() { echo "$name: $*" >&2; exit 1; }
source tools/package-lib.sh

scratch=$(mktemp -d)
chmod 755 "$scratch"   # munged wants its socket's folders open to everyone
pids=()                # the daemons started here, newest last
policy_made=
job=
cleanup() {
  set +e
  if [ -n "$job" ]; then
    scancel "$job" 2>/dev/null
    for _ in $(seq 20); do [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break; sleep 0.5; done
  fi
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; wait "${pids[i]}" 2>/dev/null; done
  [ -n "$policy_made" ] && rm -f /usr/sbin/policy-rc.d
  apt-get remove -y quarlen >/dev/null 2>&1
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 129' HUP; trap 'exit 130' INT; trap 'exit 143' TERM   # the EXIT trap then cleans up

# Slurm and munge from the archive, without letting their packages start the
# system's own daemons (a policy-rc.d that says no, unless one is there already).
if ! command -v slurmctld >/dev/null || ! command -v slurmd >/dev/null || ! command -v sbatch >/dev/null \
   || ! command -v munged >/dev/null || ! command -v mungekey >/dev/null; then
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d && chmod 755 /usr/sbin/policy-rc.d && policy_made=1
  fi
  install_slurm() {
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends slurm-wlm munge </dev/null >"$scratch/apt-slurm.log" 2>&1
  }
  install_slurm || { apt-get update >"$scratch/apt-update.log" 2>&1 && install_slurm; } || { tail -20 "$scratch/apt-slurm.log" >&2; fail "cannot install slurm-wlm and munge"; }
  if [ -n "$policy_made" ]; then rm -f /usr/sbin/policy-rc.d; policy_made=; fi
fi

package_make "$name" "$build"
package_install "$name" "$deb" "$scratch/apt.log"

# munge: a fresh key, the socket in the temporary folder.
mkdir -m 755 "$scratch/munge"
mungekey --create --keyfile="$scratch/munge/munge.key"
munged --foreground --key-file="$scratch/munge/munge.key" --socket="$scratch/munge/socket" \
  --pid-file="$scratch/munge/munged.pid" --seed-file="$scratch/munge/seed" --log-file="$scratch/munge/munged.log" \
  >"$scratch/munge/out.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$scratch/munge/socket" ] && break; sleep 0.1; done
[ -S "$scratch/munge/socket" ] || { cat "$scratch/munge/out.log" "$scratch/munge/munged.log" >&2; fail "munged did not start"; }

# Slurm: one node with this machine's CPUs, one partition, no accounting.
read -r ctld_port node_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))')
host=$(hostname -s)
cpus=$(nproc)
slurm=$scratch/slurm
mkdir -p "$slurm/state" "$slurm/spool"
cat >"$slurm/slurm.conf" <<EOF
ClusterName=quarlentest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$scratch/munge/socket
StateSaveLocation=$slurm/state
SlurmdSpoolDir=$slurm/spool
SlurmctldPidFile=$slurm/slurmctld.pid
SlurmdPidFile=$slurm/slurmd.pid
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SwitchType=switch/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=quarlen Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$slurm/slurm.conf
slurmctld -D -i >"$slurm/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D >"$slurm/slurmd.log" 2>&1 &
pids+=($!)
for _ in $(seq 60); do
  [ "$(sinfo -h -n "$host" -o %t 2>/dev/null)" = idle ] && break
  sleep 0.5
done
[ "$(sinfo -h -n "$host" -o %t 2>/dev/null)" = idle ] \
  || { tail -n 20 "$slurm/slurmctld.log" "$slurm/slurmd.log" >&2; fail "the node did not come up idle"; }
echo "cluster: $host with $cpus CPUs (slurmctld on port $ctld_port, slurmd on $node_port)"

# The scene: the ten-frame flyover (fog drift from frame to frame) as flight.qns,
# in the shared folder and, for the full run, in a folder of its own.
shared=$scratch/shared/flight
full=$scratch/full
for dir in "$shared" "$full"; do
  mkdir -p "$dir"
  cp "$source_dir/scenes/flyover.qns" "$dir/flight.qns"
  cp -r "$source_dir/maps" "$dir/"
done

# flight.sbatch as the guide writes it, with this site's values put in: the
# installed quarlen, the shared folder, the number of CPUs of a node, and ranges
# of three frames in five tasks, so that task 3 runs past the last RENDER
# (frames 9-11) and task 4 starts after it (12-14). Each value must be found
# where the guide has it, so that a change to the guide shows here.
python3 - "$source_dir/docs/farm.md" "$shared" "$cpus" >"$shared/flight.sbatch" <<'PY'
import re, sys
guide, shared, cpus = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = open(guide, encoding="utf-8").read()
found = re.search(r"`flight\.sbatch`:\n\n```sh\n(.*?)```", text, re.S)
if not found:
    sys.exit("docs/farm.md: no ```sh block after `flight.sbatch`:")
script = found.group(1)
def put(pattern, value):
    global script
    script, n = re.subn(pattern, value, script, flags=re.M)
    if n != 1:
        sys.exit(f"docs/farm.md: flight.sbatch has {n} matches of {pattern!r}, not 1")
put(r"/opt/quarlen/build/batch/quarlen\b", "quarlen")
put(r"(?<=^#SBATCH --chdir=)/shared/flight$", shared)
put(r"(?<=^#SBATCH --array=)0-5$", "0-4")
put(r"^per_task=50$", "per_task=3")
m = re.search(r"^#SBATCH --cpus-per-task=(\d+)$", script, re.M)
if not m:
    sys.exit("docs/farm.md: flight.sbatch has no #SBATCH --cpus-per-task=N")
put(r"(?<=^#SBATCH --cpus-per-task=)\d+$", str(min(int(m.group(1)), cpus)))
sys.stdout.write(script)
PY
# What the guide has the user do before submitting.
mkdir -p "$shared/logs" "$shared/out"
(cd "$full" && mkdir -p out && quarlen --quiet flight.qns </dev/null >/dev/null)

# Submitted from another folder: the logs and pictures go where --chdir says.
job=$(cd "$scratch" && sbatch --parsable "$shared/flight.sbatch" 2>&1) || fail "sbatch: $job"
job=${job%%;*}
echo "job $job submitted"
deadline=$((SECONDS + 120))
while [ -n "$(squeue -h -j "$job" 2>/dev/null)" ]; do
  if ((SECONDS > deadline)); then
    squeue -j "$job" -o '%i %T %r' >&2
    fail "job $job not done after 120 s"
  fi
  sleep 1
done

# Each task's exit code, as the guide tells the user to look it up.
scontrol -o show job "$job" >"$scratch/job.txt" || fail "scontrol show job $job failed"
python3 - "$scratch/job.txt" <<'PY'
import re, sys
codes = {}
for line in open(sys.argv[1]):
    task = re.search(r"\bArrayTaskId=(\d+)\b", line)
    code = re.search(r"\bExitCode=(\d+:\d+)\b", line)
    state = re.search(r"\bJobState=(\S+)", line)
    if task and code and state:
        codes[int(task.group(1))] = (state.group(1), code.group(1))
want = {0: ("COMPLETED", "0:0"), 1: ("COMPLETED", "0:0"), 2: ("COMPLETED", "0:0"),
        3: ("COMPLETED", "0:0"), 4: ("FAILED", "5:0")}
assert codes == want, f"tasks (state, exit code): {codes}, expected {want}"
print("tasks: 0-3 completed, 4 failed with status 5")
PY
grep -q 'runs past the last RENDER' "$shared/logs/flight-3.out" \
  || { cat "$shared/logs/flight-3.out" >&2; fail "task 3's log does not say that its range runs past the last RENDER"; }
grep -q 'selects no RENDER' "$shared/logs/flight-4.out" \
  || { cat "$shared/logs/flight-4.out" >&2; fail "task 4's log does not say that its range selects no RENDER"; }

# The split run's pictures against the full run's.
diff -r "$full/out" "$shared/out" >&2 || fail "the array's pictures differ from a full run's"
n=$(ls "$shared/out" | wc -l)
[ "$n" -eq 10 ] || fail "$n pictures, not 10"
echo "pictures: $n, byte for byte a full run's"

package_remove "$name" "$scratch/apt.log"
echo "slurm: 1 passed, 0 failed"
