#!/usr/bin/env bash
# Runs every fuzz target over its seed corpus for SECONDS each, two at a time, and fails when
# any of them finds something (a sanitizer report, a leak, a crash, a timeout or one of the
# targets' own checks). New inputs go to a scratch corpus, not into the repository; a finding's
# input is kept and its path printed.
# usage: fuzz/run.sh BUILD_DIR [SECONDS [TARGET...]]   (BUILD_DIR configured with -DTAV_FUZZ=ON)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=$(cd "$1" && pwd)/bin
seconds=${2:-10}
shift $(($# < 2 ? $# : 2))
targets=("$@")
((${#targets[@]})) || targets=(qp_stream qp_block cp_stream cp_block mrqp_stream mrqp_block
                              pyramid set quad voxel png render view view_png pfm exr npy tiff jpeg ply off xyz
                              pcd las ptx e57 workspace)
parallel=${TAV_FUZZ_JOBS:-2}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tav-fuzz-run.XXXXXX")
# The targets' own work folders (the files they write every run) go in memory where there is
# some, and are removed with the scratch folder even when a finding stops a target.
work=$(mktemp -d "$( [[ -w /dev/shm ]] && echo /dev/shm || echo "$scratch")/tav-fuzz-work.XXXXXX")
export TAV_FUZZ_WORK=$work

run() {  # run TARGET: one line of figures, and the finding's log when there is one
  local target=$1 dir="$scratch/$1"
  mkdir -p "$dir/corpus" "$dir/findings"
  # Block files are 192 KiB; every input may grow to 256 KiB.
  "$bin/fuzz_$target" "$dir/corpus" "$here/corpus/$target" -max_total_time="$seconds" \
    -max_len=262144 -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/" >"$dir/log" 2>&1
  local status=$?
  local done stats
  done=$(grep -E 'DONE' "$dir/log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+')
  stats=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$dir/log" | grep -oE '[0-9]+$')
  if ((status == 0)); then
    printf 'fuzz_%-12s %9s runs  %s\n' "$target" "${stats:-?}" "${done:-?}"
  else
    printf 'fuzz_%-12s FINDING (exit %d): %s\n' "$target" "$status" \
      "$(ls "$dir"/findings/* 2>/dev/null | head -1)"
    grep -E 'ERROR|SUMMARY|tav fuzz finding|^    #[0-9]' "$dir/log" | head -30
  fi
  return $status
}
export -f run
export bin here seconds scratch

printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run "$@"' _ {}
status=$?
# Findings stay for a look; a clean run leaves nothing.
rm -rf "$work"
if ((status == 0)); then rm -rf "$scratch"; else echo "fuzz findings kept under $scratch"; fi
exit $status
