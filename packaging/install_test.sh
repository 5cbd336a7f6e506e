#!/usr/bin/env bash
# `cmake --install` and the default application package: the install rules
# put every file where Debian looks for it, and an installed strivora finds
# the package and the inspector's module installed beside it, also after the
# whole installation moved; --app still overrides the package, a missing
# package or module is reported by name, and a binary in the build tree uses
# the repository's example package.
#
#   install_test.sh CMAKE BUILD_DIR BUILT_STRIVORA EXAMPLE_APP
set -uo pipefail
cmake=$1 build=$2 built=$3 example=$(realpath "$4")
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
work=$(realpath "$(mktemp -d)")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# expect_output WHAT EXPECTED COMMAND...: standard output must be EXPECTED.
expect_output() {
  local what=$1 expected=$2 actual
  shift 2
  actual=$("$@") || fail "$what: exit status $?"
  [[ $actual == "$expected" ]] || fail "$what: printed '$actual', expected '$expected'"
}
# expect_mention WHAT TEXT COMMAND...: the output (both streams) holds TEXT.
expect_mention() {
  local what=$1 text=$2 output
  shift 2
  output=$("$@" 2>&1)
  [[ $output == *"$text"* ]] || fail "$what: no '$text' in: $output"
}
list_keys='{"id":1,"module":"KeyValueStore","method":"listKeys","args":[]}'

if ! "$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log"; then
  cat "$work/install.log" >&2
  fail "cmake --install failed"
fi
for file in bin/strivora lib/strivora/inspector-http.so share/strivora/Strivora.app/Info.plist \
  share/strivora/Strivora.app/GoogleService-Info.plist share/strivora/Strivora.app/main.jsbundle \
  share/man/man1/strivora.1.gz share/bash-completion/completions/strivora; do
  [[ -f $work/prefix/$file ]] || fail "cmake --install left no $file"
done
[[ -x $work/prefix/bin/strivora ]] || fail "bin/strivora is not executable"
gzip -t "$work/prefix/share/man/man1/strivora.1.gz" || fail "the man page is not gzip"

# The whole installation moved elsewhere: the default moves with it.
mv "$work/prefix" "$work/moved"
strivora=$work/moved/bin/strivora
installed_app=$work/moved/share/strivora/Strivora.app
expect_mention "--help names the installed package" "beside the executable, $installed_app." \
  "$strivora" --help
expect_mention "store --help names the installed package" "$installed_app" "$strivora" store --help
expect_mention "run --help names the installed package" "$installed_app" "$strivora" run --help
mkdir "$work/container"
expect_output "set without --app" "" "$strivora" store --container "$work/container" set k v
expect_output "get without --app" '{"k":"v"}' "$strivora" store --container "$work/container" get k
# No --container either: the default container is named by the bundle
# identifier the default package's Info.plist gives.
answer=$(XDG_DATA_HOME=$work/data "$strivora" run <<<"$list_keys" 2>"$work/err")
[[ $answer == '{"id":1,"answer":[null,[]]}' ]] || fail "run without --app: $answer $(cat "$work/err")"
[[ -d $work/data/strivora/com.strivora.app ]] || fail "run without --app did not use com.strivora.app"

# --app overrides the default: another package, another bundle identifier.
cp -r "$installed_app" "$work/Other.app"
sed -i 's|<string>com.strivora.app</string>|<string>com.example.other</string>|' "$work/Other.app/Info.plist"
answer=$(XDG_DATA_HOME=$work/data "$strivora" run --app "$work/Other.app" <<<"$list_keys" 2>"$work/err")
[[ $answer == '{"id":1,"answer":[null,[]]}' ]] || fail "run --app: $answer $(cat "$work/err")"
[[ -d $work/data/strivora/com.example.other ]] || fail "run --app did not use the package given"

# The inspector's HTTP module, loaded only when the inspector runs, is found
# beside the moved executable too; the executable itself needs no HTTP
# library and no libcrypto of its own (nettle gives it MD5 and base64), so the
# one libcrypto in a process is the one the HTTP module brings.
bash "$here/inspector_serves.sh" "$strivora" || fail "the moved installation serves no inspector"
needed=$(readelf -d "$strivora" | grep NEEDED)
[[ $needed != *httplib* && $needed != *libssl* ]] || fail "strivora itself links HTTP or TLS: $needed"
[[ $needed != *libcrypto* ]] || fail "strivora itself links libcrypto: $needed"
! nm -C "$strivora" 2>/dev/null | grep -qE ' [TtDd] (EVP_|MD5|OPENSSL_)' ||
  fail "strivora holds a copy of libcrypto's code"

# The executable copied away from its package: the default is missing, and
# both --help and the error say where it was looked for.
mkdir -p "$work/alone/bin"
cp "$strivora" "$work/alone/bin/"
expect_mention "--help of a lone binary" "$work/alone/share/strivora/Strivora.app, which is missing" \
  "$work/alone/bin/strivora" store --help
"$work/alone/bin/strivora" store --container "$work/container" keys >/dev/null 2>"$work/err"
status=$?
((status == 2)) || fail "a lone binary without --app: exit status $status, expected 2"
grep -qF "$work/alone/share/strivora/Strivora.app" "$work/err" ||
  fail "a lone binary without --app: the error does not name the package: $(cat "$work/err")"
expect_output "a lone binary with --app" "k" \
  "$work/alone/bin/strivora" store --app "$installed_app" --container "$work/container" keys

# ... and from its inspector's module: the inspector fails by name, and the
# rest works.
"$work/alone/bin/strivora" store --app "$installed_app" --container "$work/container" serve \
  >"$work/out" 2>"$work/err"
status=$?
((status == 1)) || fail "serve without the module: exit status $status, expected 1"
grep -qF "$work/alone/lib/strivora/inspector-http.so" "$work/err" ||
  fail "serve without the module: the error does not name it: $(cat "$work/err")"
[[ ! -s $work/out ]] || fail "serve without the module printed: $(cat "$work/out")"

# The build tree's binary uses the repository's example package.
expect_mention "the build tree's default" "$example" "$built" store --help

echo "install test: $failures failures" >&2
((failures == 0))
