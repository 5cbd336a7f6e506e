#!/usr/bin/env bash
# The man page against the program it documents: every command and option
# that strivora's --help lists has its entry, every command and option the
# page names exists, its examples print what it shows, and man reads it
# without a warning.
#
#   man_page_test.sh STRIVORA MAN_PAGE TRANSCRIPT_RUNNER
set -uo pipefail
strivora=$(realpath "$1")
page=$2
transcript=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# "command NAME" and "option NAME" for what `strivora WORDS... --help` lists.
help_words() {
  "$strivora" "$@" --help | awk '
    /^[A-Za-z][A-Za-z ]*:$/ { section = tolower($0); next }
    section == "subcommands:" && /^  [^ -]/ { print "command " $1 }
    section == "options:" && /^  -/ {
      n = split($1, names, ",")
      for (i = 1; i <= n; i++) print "option " names[i]
    }'
}
words_of() { sed -n "s/^$1 //p"; }

help_words >"$work/top"
commands=$(words_of command <"$work/top")
store_commands=$(help_words store | words_of command)
[[ -n $commands && -n $store_commands ]] || fail "cannot read the commands from --help"
# Every option of every command, each listed under its command.
{
  words_of option <"$work/top" | sed 's/^/- /'
  for command in $commands; do
    help_words "$command" | words_of option | sed "s/^/$command /"
  done
  for command in $store_commands; do
    help_words store "$command" | words_of option | sed "s/^/store-$command /"
  done
} >"$work/options"

# The page as text: font changes dropped, roff's escapes made characters.
sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\e/\\/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' \
  -e 's/\\ / /g' -e 's/\\://g' -e 's/\\c$//' "$page" >"$work/page"
# "SECTION<TAB>WORD" for each word of each entry's tag (the line after .TP
# or .TQ), the first one marked with a *.
awk '
  /^\.SH / { section = substr($0, 5); gsub(/"/, "", section); next }
  tag {
    sub(/^\.[A-Z]+ /, "")
    n = split($0, words, /[][ ,|"]+/)
    first = 1
    for (i = 1; i <= n; i++) {
      if (words[i] == "") continue
      print section "\t" (first ? "*" : "") words[i]
      first = 0
    }
  }
  { tag = /^\.(TP|TQ)/ }' "$work/page" >"$work/tags"

entry_of() { grep -qxF "$1"$'\t'"*$2" "$work/tags"; }
for command in $commands; do
  entry_of COMMANDS "$command" || fail "the page has no entry for the command $command"
done
for command in $store_commands; do
  entry_of "STORE COMMANDS" "$command" || fail "the page has no entry for store $command"
done
while IFS=$'\t' read -r section word; do
  case $section/$word in
    COMMANDS/\*-* | "STORE COMMANDS"/\*-*) ;;
    COMMANDS/\**)
      grep -qxF "${word#\*}" <<<"$commands" || fail "the page documents a command ${word#\*} there is not" ;;
    "STORE COMMANDS"/\**)
      grep -qxF "${word#\*}" <<<"$store_commands" ||
        fail "the page documents a store command ${word#\*} there is not" ;;
  esac
done <"$work/tags"

while read -r command option; do
  grep -qP "\t\*?\Q$option\E$" "$work/tags" || fail "the page has no entry for $option (of $command)"
done <"$work/options"
# (The examples run other commands too, with their own options.)
awk '/^\.SH / { examples = ($0 ~ /^\.SH EXAMPLES/) } !examples' "$work/page" |
  grep -oP '(?<![A-Za-z0-9-])--?[a-z][a-z-]*' | sort -u | while read -r option; do
  cut -d' ' -f2 "$work/options" | grep -qxF -- "$option" || echo "$option"
done >"$work/unknown"
while read -r option; do fail "the page names an option $option there is not"; done <"$work/unknown"

if command -v man >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man warns about the page: $warnings"
else
  fail "man is not installed (scripts/setup installs man-db)"
fi

# The EXAMPLES section: bold lines are commands, the others what they print.
awk '
  /^\.SH / { inside = ($0 ~ /^\.SH EXAMPLES/); next }
  inside && /^\.B / { line = substr($0, 4); gsub(/^"|"$/, "", line); print "$ " line; next }
  inside && !/^\./ { print }' "$work/page" >"$work/examples"
if [[ ! -s $work/examples ]]; then
  fail "the page has no examples"
else
  mkdir -p "$work/run/home" "$work/run/data" "$work/run/cwd"
  (cd "$work/run/cwd" && PATH=$(dirname "$strivora"):$PATH HOME=$work/run/home \
    XDG_DATA_HOME=$work/run/data bash "$transcript" "$work/examples") ||
    fail "the page's examples do not print what it shows"
fi

echo "man page test: $failures failures" >&2
((failures == 0))
