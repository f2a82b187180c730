#!/usr/bin/env bash
# Checks that the test command's stages are set-up and then the workflow presets as CMake lists
# them, with their displayNames: in the source tree, and in a scratch copy of its presets and
# scripts given two more workflow presets (one in the top file, one in a file newly included by
# a file that the top file includes, which CMake reads before the stages' own file);
# that a stage name the presets lack is refused before anything runs; and that a summary word
# the test command does not know is refused.
#   stage_list_check.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source_dir=$1 scratch=$2

fail() { echo "FAIL: $*" >&2; exit 1; }

# NAME|DISPLAYNAME of each workflow preset, as CMake lists them in folder $1.
cmake_list() {
  (cd "$1" && cmake --workflow --list-presets) \
    | sed -n 's/^  "\([^"]*\)" *\( - \(.*\)\)\{0,1\}$/\1|\3/p'
}

# check_list DIR: test.sh --list in DIR names set-up, then CMake's workflow presets in order,
# each with its displayName (and its duration, if any, in parentheses).
check_list() {
  local listed expected name rest line want
  listed=$(bash "$1/scripts/test.sh" --list)
  expected=$(cmake_list "$1")
  [ -n "$expected" ] || fail "CMake lists no workflow presets in $1"
  [ "$(sed -n 's/ .*//p' <<<"$listed" | paste -sd' ')" = \
    "setup $(cut -d'|' -f1 <<<"$expected" | paste -sd' ')" ] \
    || fail "test.sh --list in $1 names:"$'\n'"$listed"$'\n'"CMake's workflow presets are:"$'\n'"$expected"
  while IFS='|' read -r name want; do
    line=$(grep -E "^$name +" <<<"$listed")
    rest=$(sed -E 's/^[^ ]+ +//' <<<"$line")
    [[ "$rest" == "$want" || "$rest" == "$want ("*")" ]] \
      || fail "test.sh --list says '$rest' for $name; its displayName is '$want'"
  done <<<"$expected"
  echo "$listed"
}

# append FILE MEMBER JSON: adds JSON at the end of the array MEMBER of the presets file FILE.
append() {
  cat >"$scratch/append.cmake" <<'EOF'
file(READ "${file}" json)
string(JSON length ERROR_VARIABLE missing LENGTH "${json}" "${member}")
if(missing)
  set(length 0)
  string(JSON json SET "${json}" "${member}" "[]")
endif()
string(JSON json SET "${json}" "${member}" ${length} "${value}")
file(WRITE "${file}" "${json}")
EOF
  cmake -D "file=$1" -D "member=$2" -D "value=$3" -P "$scratch/append.cmake"
}

# workflow NAME DISPLAYNAME VENDOR: a workflow preset that configures and builds the host build.
workflow() {
  printf '{"name": "%s", "displayName": "%s", "vendor": %s, "steps": [%s]}' "$1" "$2" "$3" \
    '{"type": "configure", "name": "host"}, {"type": "build", "name": "host"}'
}

check_list "$source_dir" >/dev/null

rm -rf "$scratch" && mkdir -p "$scratch/tree/cmake"
tree=$scratch/tree
cp "$source_dir/CMakePresets.json" "$tree/"
cp -r "$source_dir/cmake/presets" "$tree/cmake/"
cp -r "$source_dir/scripts" "$tree/"
append "$tree/CMakePresets.json" workflowPresets \
  "$(workflow extra-top "A stage in the top file" \
       '{"libTavoEncryption/stage": {"duration": "about $env{TAVO_FUZZ_SECONDS} s", "summary": ["library"]}}')"
echo '{"version": 6, "include": ["builds.json"]}' >"$tree/cmake/presets/extra.json"
append "$tree/cmake/presets/extra.json" workflowPresets \
  "$(workflow extra-included "A stage in an included file" '{}')"
append "$tree/cmake/presets/tests.json" include '"extra.json"'
listed=$(TAVO_FUZZ_SECONDS=7 check_list "$tree")
grep -qx 'extra-top  *A stage in the top file (about 7 s)' <<<"$listed" \
  || fail "the stage added to the top file is not listed with its duration:"$'\n'"$listed"
grep -qx 'extra-included  *A stage in an included file' <<<"$listed" \
  || fail "the stage added in an included file is not listed:"$'\n'"$listed"

status=0
bash "$tree/scripts/test.sh" host no-such-stage >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" = 2 ] || fail "an unknown stage gave exit status $status, not 2"
grep -q "no stage 'no-such-stage'" "$scratch/err" || fail "an unknown stage was refused with: $(cat "$scratch/err")"
[ ! -s "$scratch/out" ] && [ ! -e "$tree/build" ] || fail "test.sh ran something before refusing an unknown stage"

append "$tree/cmake/presets/extra.json" workflowPresets \
  "$(workflow extra-misspelt "A summary word test.sh lacks" '{"libTavoEncryption/stage": {"summary": ["libary"]}}')"
status=0
bash "$tree/scripts/test.sh" --list >/dev/null 2>"$scratch/err" || status=$?
[ "$status" != 0 ] && grep -q "extra-misspelt: no summary 'libary'" "$scratch/err" \
  || fail "an unknown summary word gave exit status $status and: $(cat "$scratch/err")"
echo "test.sh lists the workflow presets in CMake's order, also one added in the top file and one in an included file"
