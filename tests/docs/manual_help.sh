#!/usr/bin/env bash
# Checks the manual's SYNOPSIS and OPTIONS against the tool's own usage text, `TOOL --help`:
# every usage line of the help (the line "usage: ..." and the "or: tavo-crypt ..." lines indented
# under it, each with the indented lines that continue it) stands in the SYNOPSIS as it is, where
# it may be wrapped elsewhere; every other SYNOPSIS line names only options of the
# help; and the options the help lists (its lines "  -x, --name ...") are the options that the
# manual's OPTIONS section lists ("- `-x`, `--name ARG`: ..."), no more and no fewer.
#   manual_help.sh MANUAL TOOL [ARG...]
set -euo pipefail
manual=$1; shift

fail() { echo "FAIL: $*" >&2; exit 1; }
# The options a text names, one a line, sorted.
options_in() { grep -o -E -- '(^|[^A-Za-z0-9-])--?[A-Za-z0-9][A-Za-z0-9-]*' | sed -E 's/^[^-]//' | sort -u; }
# The lines of the manual's section $1 that match the sed expression $2.
section() { sed -n "/^## $1\$/,/^## /{/^## /d;$2}" "$manual"; }
# Lines that start with a space joined to the line they continue, one space between.
unwrapped() { sed -E -e ':a' -e '$!N; s/\n +/ /; ta' -e 'P; D'; }

help=$("$@" --help) || fail "$* --help failed"
usage=$(sed -n -e '1s/^usage: //p' <<<"$help")
[ -n "$usage" ] || fail "the help does not start with 'usage: ':"$'\n'"$help"
usage+=$'\n'$(sed -n -E '2,${/^ /!q;p}' <<<"$help")
usage=$(sed -E 's/^ *or: /\n/' <<<"$usage" | unwrapped | sed '/^$/d')
help_options=$(sed -n -E 's/^  +(-[^ ]*( [A-Z]+)?(, --?[^ ]+( [A-Z]+)?)*)( {2,}.*)?$/\1/p' <<<"$help" | options_in)
[ -n "$help_options" ] || fail "the help lists no options:"$'\n'"$help"

synopsis=$(section SYNOPSIS '/^```/d;/^$/d;p' | unwrapped)
[ -n "$synopsis" ] || fail "$manual has no SYNOPSIS lines"
while IFS= read -r line; do
  grep -qxF -- "$line" <<<"$synopsis" \
    || fail "the usage line '$line' of --help is not in the SYNOPSIS of $manual:"$'\n'"$synopsis"
done <<<"$usage"
while IFS= read -r line; do
  grep -qxF -- "$line" <<<"$usage" && continue
  unknown=$(comm -23 <(options_in <<<"$line") <(echo "$help_options"))
  [ -z "$unknown" ] || fail "the SYNOPSIS line '$line' names options the help does not list: $unknown"
  rest=$(sed -E 's/(^|[ [|])--?[A-Za-z0-9][A-Za-z0-9-]*/ /g; s/tavo-crypt|[][|]//g; s/ //g' <<<"$line")
  [ -z "$rest" ] || fail "the SYNOPSIS line '$line' is no usage line of --help (usage: $usage)"
done <<<"$synopsis"

manual_options=$(section OPTIONS 's/^- \(`[^:]*`\): .*/\1/p' | options_in)
[ "$manual_options" = "$help_options" ] \
  || fail "the OPTIONS of $manual are not those of --help:"$'\n'"$(diff <(echo "$manual_options") <(echo "$help_options") | sed -n 's/^</  only in the manual:/p; s/^>/  only in --help:/p')"
echo "the SYNOPSIS and OPTIONS of $manual are the usage and options of --help"
