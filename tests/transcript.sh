#!/usr/bin/env bash
# Runs a shell transcript and checks it: the commands run one after the other
# in one bash (so a variable set by one is seen by the next), in the current
# folder, with standard input from /dev/null; each must exit with 0 and print
# on standard output exactly the lines that follow it in the transcript.
# Standard error passes through, for people.
#
#   transcript.sh FILE
#
# FILE holds lines "$ COMMAND" (a command whose line ends in a backslash goes
# on on the next line), each followed by the lines it prints.
set -uo pipefail
transcript=$1

commands=()
expected=()
continued=false
while IFS= read -r line || [[ -n $line ]]; do
  if $continued; then
    commands[-1]+=$'\n'"$line"
  elif [[ $line == '$ '* ]]; then
    commands+=("${line#'$ '}")
    expected+=("")
  elif ((${#commands[@]})); then
    expected[-1]+="$line"$'\n'
  else
    echo "transcript.sh: $transcript: output before the first command: $line" >&2
    exit 1
  fi
  [[ $line == *\\ ]] && continued=true || continued=false
done <"$transcript"
if ((${#commands[@]} == 0)); then
  echo "transcript.sh: $transcript holds no command" >&2
  exit 1
fi

outputs=$(mktemp -d)
trap 'rm -rf "$outputs"' EXIT
script=$outputs/script.sh
echo 'set -o pipefail' >"$script"
for i in "${!commands[@]}"; do
  printf '{ %s\n} >"%s/%d.out"\necho $? >"%s/%d.status"\n' \
    "${commands[i]}" "$outputs" "$i" "$outputs" "$i" >>"$script"
done
bash "$script" </dev/null

failures=0
for i in "${!commands[@]}"; do
  status=$(cat "$outputs/$i.status" 2>/dev/null || echo "none (the transcript stopped)")
  if [[ $status != 0 ]]; then
    echo "FAIL: \$ ${commands[i]}" >&2
    echo "  exit status $status" >&2
    failures=$((failures + 1))
  elif ! difference=$(diff <(printf '%s' "${expected[i]}") "$outputs/$i.out"); then
    echo "FAIL: \$ ${commands[i]}" >&2
    echo "  standard output differs (< shown, > printed):" >&2
    sed 's/^/  /' <<<"$difference" >&2
    failures=$((failures + 1))
  fi
done
echo "$transcript: $((${#commands[@]} - failures)) of ${#commands[@]} commands as shown" >&2
((failures == 0))
