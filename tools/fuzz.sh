#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/fuzz_*.cpp) with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer in build-fuzz/, and runs each of them for its
# share of SECONDS (default 60), seeded from the test scripts (tests/**/*.qns),
# the files in fuzz/corpus/ and fuzz/corpus/<target>/, with the script
# language's words (fuzz/script.dict) for the targets that read scripts and the
# PNG chunk names (fuzz/png.dict) for the PNG reader's target, both kinds of
# header words (fuzz/colormap.dict) for the colour map's. Fails when a target
# crashes, hangs or runs out of memory; the input that did it is left in
# build-fuzz/artifacts/ and can be replayed with build-fuzz/fuzz/<target> <file>
# (set QN_FUZZ_VERBOSE=1 to see the program's output).
#
# Scripts may write files anywhere their names point. Where the system allows a
# private mount namespace (root, or user namespaces), the targets run with every
# file system read-only except build-fuzz/.
set -euo pipefail

usage() { echo "usage: tools/fuzz.sh [SECONDS]" >&2; exit 2; }
seconds=${1:-60}
[[ $# -le 1 && $seconds =~ ^[0-9]+$ && $seconds -gt 0 ]] || usage

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
cd "$root"

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is not installed (tools/install-deps.sh)" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQN_FUZZ=ON -DQN_VIEWERS=OFF -DBUILD_TESTING=OFF >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log" >&2; exit 1; }
rm -f "$build.configure.log"

targets=()
for source in fuzz/fuzz_*.cpp; do
  [ -e "$source" ] && targets+=("$(basename "$source" .cpp)")
done
((${#targets[@]})) || { echo "fuzz.sh: no fuzz targets in fuzz/" >&2; exit 1; }
cmake --build "$build" --target "${targets[@]}" -j2

# Seeds: one flat folder, so that files of the same name in different test folders all count.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds" "$build/artifacts" "$build/logs" "$build/scratch"

# The targets write each input to a file (and scripts write their pictures),
# hundreds of times a second: on a disk's file system that took most of the
# colour map's, the import's and the PNG reader's time (73, 85 and 78 inputs a
# second against 1242, 663 and 608 in memory). So they work in a folder on
# /dev/shm (tmpfs, left writable by the sandbox below) where there is one.
scratch=$build/scratch
if [ -d /dev/shm ] && [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] \
   && memory=$(mktemp -d /dev/shm/quarlen-fuzz.XXXXXX 2>/dev/null); then
  scratch=$memory
  trap 'rm -rf "$memory"' EXIT
fi
n=0
while IFS= read -r -d '' file; do
  n=$((n + 1))
  cp "$file" "$seeds/$n-$(basename "$file")"
done < <(find tests -name '*.qns' -type f -print0; find fuzz/corpus -maxdepth 1 -type f -print0 2>/dev/null)

# Runs "$@" with the file systems read-only except $build, when that can be arranged.
sandbox_flags=()
sandboxed() {
  if ((${#sandbox_flags[@]})); then
    unshare "${sandbox_flags[@]}" --mount --propagation private -- bash -c '
      build=$1; shift
      mount --bind "$build" "$build"
      while read -r target fstype; do
        case $fstype in proc|sysfs|devtmpfs|devpts|tmpfs|cgroup|cgroup2|mqueue|debugfs|tracefs|securityfs|pstore|bpf|configfs|fusectl|hugetlbfs) continue ;; esac
        [ "$target" = "$build" ] && continue
        mount -o remount,bind,ro "$(printf "%b" "$target")" 2>/dev/null || true
      done < <(findmnt -rn -o TARGET,FSTYPE)
      exec "$@"' sandbox "$build" "$@"
  else
    "$@"
  fi
}
probe() { sandboxed bash -c 'touch "$1/.fuzz-probe" && ! touch "$2/.fuzz-probe" 2>/dev/null' probe "$build" "$root"; }
for flags in "--fork" "--fork --map-root-user"; do
  read -r -a sandbox_flags <<<"$flags"
  if probe 2>/dev/null; then break; fi
  sandbox_flags=()
done
rm -f "$build/.fuzz-probe" "$root/.fuzz-probe"
if ((${#sandbox_flags[@]} == 0)); then
  echo "fuzz.sh: WARNING: no private mount namespace here; scripts run without a read-only file system" >&2
fi

share=$((seconds / ${#targets[@]}))
((share > 0)) || share=1
failed=()
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  seed_dirs=("$seeds")
  [ -d "fuzz/corpus/$target" ] && seed_dirs+=("$root/fuzz/corpus/$target")
  log=$build/logs/$target.log
  # The targets that read script text get the language's words (fuzz/script.dict).
  dict=()
  case $target in
    fuzz_script|fuzz_tokenizer) dict=(-dict="$root/fuzz/script.dict") ;;
    fuzz_png|fuzz_world_files) dict=(-dict="$root/fuzz/png.dict") ;;
    fuzz_colormap) dict=(-dict="$root/fuzz/colormap.dict") ;;
  esac
  echo "== $target: ${share}s"
  status=0
  TMPDIR=$scratch sandboxed "$build/fuzz/$target" "${dict[@]}" \
    -max_total_time="$share" -timeout=60 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$corpus" "${seed_dirs[@]}" >"$log" 2>&1 || status=$?
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::new_units_added)' "$log" || true
  if ((status != 0)); then
    echo "== $target FAILED (status $status); log: $log" >&2
    grep -E 'ERROR|SUMMARY|Test unit written|artifact_prefix' "$log" >&2 || tail -n 30 "$log" >&2
    failed+=("$target")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz.sh: failures in: ${failed[*]}; replay with $build/fuzz/<target> <artifact>" >&2
  exit 1
fi
echo "fuzz.sh: no crashes in ${#targets[@]} targets"
