#!/usr/bin/env bash
# The changelog's fragments: the tree's own are well formed, and a release gathers a fixture's into
# the newest entry, each under its heading, or refuses with nothing changed.
#   changelog_check.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
script=$source_dir/scripts/changelog.py fixture=$source_dir/tests/docs/changelog
fail() { echo "FAIL: $*" >&2; exit 1; }

python3 "$script" check --root "$source_dir"

fresh_copy() { rm -rf "$work" && mkdir -p "$work" && cp -R "$fixture/CHANGELOG.md" "$fixture/changelog.d" "$work/"; }

fresh_copy
python3 "$script" assemble --root "$work"
diff -u "$fixture/expected.md" "$work/CHANGELOG.md" >&2 || fail "the gathered entry is not expected.md"
[ -z "$(ls "$work/changelog.d")" ] || fail "fragments left after gathering: $(ls "$work/changelog.d")"

# Refusals: the file and its fragments stay as they were.
refused() {
  local why=$1
  if python3 "$script" assemble --root "$work" 2>"$work/stderr"; then fail "$why: gathered"; fi
  grep -q 'nothing changed' "$work/stderr" || fail "$why: no message ($(cat "$work/stderr"))"
  cmp -s "$work/CHANGELOG.md" "$work/CHANGELOG.before" || fail "$why: CHANGELOG.md changed"
  [ "$(ls "$work/changelog.d" | wc -l)" -eq "$2" ] || fail "$why: fragments removed"
}
for bad in 'Text before a heading.' '### Removed' '### Fixed' $'### Fixed\n\nnot an entry' $'### Fixed\n- a\n### Fixed\n- b'; do
  fresh_copy
  printf '%s\n' "$bad" >"$work/changelog.d/zz-bad.md"
  cp "$work/CHANGELOG.md" "$work/CHANGELOG.before"
  refused "fragment '${bad//$'\n'/\\n}'" 3
done
fresh_copy
sed -i 's/1.1.0 — unreleased/1.1.0 — 2027-01-02/' "$work/CHANGELOG.md"
cp "$work/CHANGELOG.md" "$work/CHANGELOG.before"
refused "a released newest entry" 2
echo "changelog fragments: well formed; a fixture gathered under its headings; 6 refusals"
