#!/usr/bin/env bash
# The bash completion, run as bash runs it on TAB (through bash-completion):
# commands and options of the program, folders, and the keys of the store
# the command line names.
#
#   bash_completion_test.sh STRIVORA COMPLETION_FILE EXAMPLE_APP
set -uo pipefail
strivora=$(realpath "$1")
completion=$2
example_app=$3
if ! source /usr/share/bash-completion/bash_completion; then
  echo "FAIL: bash-completion is not installed (scripts/setup installs it)" >&2
  exit 1
fi
source "$completion"
work=$(realpath "$(mktemp -d)")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# What TAB at the end of LINE offers, one a line, sorted. The line is split
# into words as readline does: at blanks that are not escaped, and with = and
# : as words of their own.
completions() {
  local line=$1 word= char i
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    char=${line:i:1}
    case $char in
      \\) word+=${line:i:2} && i=$((i + 1)) ;;
      ' ') [[ -n $word ]] && COMP_WORDS+=("$word") && word= ;;
      = | :) [[ -n $word ]] && COMP_WORDS+=("$word") && word= && COMP_WORDS+=("$char") ;;
      *) word+=$char ;;
    esac
  done
  [[ -n $word || $line == *' ' ]] && COMP_WORDS+=("$word")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _strivora "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect_exactly LINE EXPECTED...: TAB offers exactly these words.
expect_exactly() {
  local line=$1 offered expected
  shift
  offered=$(completions "$line")
  expected=$( (($#)) && printf '%s\n' "$@" | sort)
  [[ $offered == "$expected" ]] ||
    fail "'$line<TAB>' offered [${offered//$'\n'/ }], expected [${expected//$'\n'/ }]"
}

# expect_including LINE WORDS...: TAB offers at least these words.
expect_including() {
  local line=$1 offered word
  shift
  offered=$(completions "$line")
  for word in "$@"; do
    grep -qxF -- "$word" <<<"$offered" || fail "'$line<TAB>' offered [${offered//$'\n'/ }], without $word"
  done
}

# Commands and options, as the program lists them.
expect_including "$strivora " run store
expect_exactly "$strivora st" store
expect_including "$strivora -" --help --version
expect_including "$strivora store " keys get set merge remove clear dump import check
expect_exactly "$strivora store d" dump
expect_including "$strivora store --" --app --container --verbose --help
expect_including "$strivora run --" --app --container --open-url --locked --disk-full --help
completions "$strivora store " | grep -q '^-' && fail "'store <TAB>' offers options among the commands"
# A command's own options and the store's, which may follow it.
expect_including "$strivora store check --" --repair --json --app --container --verbose
expect_including "$strivora store clear -" --yes -y --container

# Folders for --app and --container, in both spellings.
mkdir -p "$work/box/container" "$work/box/data"
touch "$work/box/file"
expect_exactly "$strivora store --container $work/box/c" "$work/box/container"
expect_exactly "$strivora run --app=$work/box/d" "$work/box/data"

# Keys of the container named, wherever the option stands.
container=$work/box/container
for key in alpha beta "has space" user:1; do
  "$strivora" store --container "$container" set "$key" v || fail "cannot set $key"
done
expect_exactly "$strivora store --container $container get " alpha beta 'has\ space' user:1
expect_exactly "$strivora store --container $container remove a" alpha
expect_exactly "$strivora store get --container=$container b" beta
expect_exactly "$strivora store --container $container get alpha has\\ " 'has\ space'
expect_exactly "$strivora store --container $container get user:" 1
expect_exactly "$strivora store --container $container keys " # no arguments to offer
HOME=$work/box expect_exactly "$strivora store --container ~/container get al" alpha

# --app decides the store folder (by its bundle identifier): its keys.
app=$work/Other.app
cp -r "$example_app" "$app"
sed -i 's|<string>com.strivora.app</string>|<string>com.example.other</string>|' "$app/Info.plist"
"$strivora" store --app "$app" --container "$container" set other v || fail "cannot set other"
expect_exactly "$strivora store --app $app --container $container get " other

# A container that does not exist is not asked about, and is not made.
expect_exactly "$strivora store --container $work/missing get "
[[ ! -e $work/missing ]] || fail "completing keys made the container $work/missing"

echo "bash completion test: $failures failures" >&2
((failures == 0))
