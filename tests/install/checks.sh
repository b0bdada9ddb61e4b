#!/usr/bin/env bash
# Checks of what the build installs: checks.sh WHAT BUILD_DIR
#   completion  the bash completion script, loaded in bash, offers what is expected
#   manpages    the three manual pages render without a warning
#   install     cmake --install to a prefix: real paths, the unit follows the prefix
#   package     cpack -G DEB, unpacked into a temporary root, runs from there
set -euo pipefail
what=$1
build=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_eq() { # what expected actual
  [[ "$2" == "$3" ]] || fail "$1: expected [$2], got [$3]"
}

# A demo host of the build's own binaries, for the addresses.
"$build/mxhost" create "$tmp/host" --force >/dev/null
addresses=$(MX_HOST_DIR="$tmp/host" "$build/kestro" listhbas local |
            awk '/^(Port WWN|Permanent MAC)[ ]*:/ { print $NF }' | sort | tr '\n' ' ')

case $what in
completion)
  # The candidates bash gets for a command line typed up to its end.
  complete_line() {
    MX_HOST_DIR="$tmp/host" bash --norc --noprofile -c '
      source "$1"
      COMP_LINE=$2
      COMP_POINT=${#COMP_LINE}
      _kestro
      (( ${#COMPREPLY[@]} == 0 )) || printf "%s\n" "${COMPREPLY[@]}"' _ "$build/completion/kestro.bash" "$1" | sort | tr '\n' ' '
  }
  expect_eq "a command word" "hbaattributes " "$(complete_line "kestro hbaat")"
  expect_eq "case ignored" "getdriverparams getdriverparamsglobal " "$(complete_line "kestro GETDRIVERP")"
  expect_eq "hidden rows are not offered" "" "$(complete_line "kestro 2hba")"
  expect_eq "addresses of the host in effect" "$addresses" "$(complete_line "$build/kestro hbaattributes ")"
  expect_eq "after an abbreviated command" "$addresses" "$(complete_line "$build/kestro hbaattrib ")"
  expect_eq "after global options" "local m= pt= " "$(complete_line "kestro m=sec u=a p=b listhbas ")"
  expect_eq "keywords of listhbas" "local m= pt= " "$(complete_line "kestro listhbas ")"
  expect_eq "flags after the address" "C L " "$(complete_line "kestro bindingsupport 10:00:00:90:fa:c7:11:20 ")"
  expect_eq "help groups and commands" "persistentbinding personality " "$(complete_line "kestro help pers")"
  expect_eq "global options" "m=sec " "$(complete_line "kestro m")"
  expect_eq "after the = bash splits at" "sec " "$(complete_line "kestro m=s")"
  expect_eq "nothing for an unknown command" "" "$(complete_line "kestro nosuchcommand ")"
  [[ -n $addresses ]] || fail "the demo host lists no addresses"
  # The zsh script is generated from the same rows.
  grep -q "^#compdef kestro" "$build/completion/_kestro" || fail "zsh script without #compdef"
  grep -q "'hbaattributes " "$build/completion/_kestro" || fail "zsh script without the command rows"
  ;;
manpages)
  for page in man/kestro.8 man/mxagentd.8 man/mxhost.1; do
    warnings=$(groff -ww -man -Tutf8 "$build/$page" 2>&1 >/dev/null)
    expect_eq "groff warnings of $page" "" "$warnings"
    text=$(MANWIDTH=80 man -l "$build/$page" 2>&1) || fail "man -l $page"
    [[ $text == *NAME* ]] || fail "$page has no NAME section"
  done
  man_text=$(MANWIDTH=80 man -l "$build/man/kestro.8" 2>/dev/null)
  for word in listhbas hbaattributes setdriverparam; do
    [[ $man_text == *"$word"* ]] || fail "kestro(8) without $word"
  done
  ;;
install)
  prefix=$tmp/x
  cmake --install "$build" --prefix "$prefix" >/dev/null
  # Installed binaries use the real paths: no host here, and kestro says so.
  set +e
  out=$(env -u MX_HOST_DIR "$prefix/bin/kestro" listhbas 2>&1)
  status=$?
  set -e
  [[ $status -ne 0 ]] || fail "installed kestro listed a host at the real paths: $out"
  [[ $out == *"Error status back from MX initialization"* ]] || fail "installed kestro without a clear message: $out"
  [[ $out == *"mxapi: /"*": No such file or directory (no host there;"* ]] || fail "installed kestro does not name the missing host: $out"
  # mxhost finds the installed templates; kestro works on the host it lays out.
  "$prefix/bin/mxhost" create "$tmp/h" >/dev/null
  listed=$(MX_HOST_DIR="$tmp/h" "$prefix/bin/kestro" listhbas local | awk '/^(Port WWN|Permanent MAC)[ ]*:/ { print $NF }' | sort | tr '\n' ' ')
  expect_eq "ports listed by the installed kestro" "$addresses" "$listed"
  expect_eq "unit ExecStart follows the prefix" "ExecStart=$prefix/sbin/mxagentd --host-dir / --listen 127.0.0.1:23333" \
            "$(grep '^ExecStart=' "$prefix/lib/systemd/system/mxagentd.service")"
  version=$(sed -n 's/^project(kestro VERSION \([0-9.]*\).*/\1/p' "$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")/CMakeLists.txt")
  expect_eq "mxagentd --version" "mxagentd (kestro) $version" "$("$prefix/sbin/mxagentd" --version)"
  [[ $("$prefix/bin/mxhost" --help) == *"mxhost version $version"* ]] || fail "mxhost --help without the version"
  for f in share/man/man8/kestro.8 share/man/man8/mxagentd.8 share/man/man1/mxhost.1 \
           share/bash-completion/completions/kestro share/zsh/vendor-completions/_kestro \
           share/kestro/hostmodels/demo; do
    [[ -e $prefix/$f ]] || fail "not installed: $f"
  done
  # The TLS module kestro loads, below the library folder.
  [[ -n $(find "$prefix" -path "*/kestro/modules/kestro-tls.so") ]] || fail "not installed: the TLS module"
  # DESTDIR: the files go under it, the paths inside them do not.
  DESTDIR=$tmp/stage cmake --install "$build" --prefix /opt/kestro >/dev/null
  expect_eq "unit ExecStart under DESTDIR" "ExecStart=/opt/kestro/sbin/mxagentd --host-dir / --listen 127.0.0.1:23333" \
            "$(grep '^ExecStart=' "$tmp/stage/opt/kestro/lib/systemd/system/mxagentd.service")"
  ;;
package)
  (cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >/dev/null)
  deb=$(ls "$tmp"/pkg/*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ $depends == *libc6* ]] || fail "package depends on no libc: [$depends]"
  [[ $depends != *-dev* && $depends != *hyperfine* ]] || fail "build-only packages as dependencies: [$depends]"
  [[ $depends == *libssl3* ]] || fail "package without the TLS module's libssl3: [$depends]"
  expect_eq "recommends" "libedit2" "$(dpkg-deb -f "$deb" Recommends)"
  dpkg -x "$deb" "$tmp/root"
  root=$tmp/root
  "$root/usr/bin/mxhost" create "$tmp/h" >/dev/null
  MX_HOST_DIR="$tmp/h" "$root/usr/bin/kestro" help >"$tmp/help.txt"
  grep -q "ListHBAs" "$tmp/help.txt" || fail "installed kestro help"
  listed=$(MX_HOST_DIR="$tmp/h" "$root/usr/bin/kestro" listhbas local | awk '/^(Port WWN|Permanent MAC)[ ]*:/ { print $NF }' | sort | tr '\n' ' ')
  expect_eq "ports listed by the packaged kestro" "$addresses" "$listed"
  expect_eq "packaged unit" "ExecStart=/usr/sbin/mxagentd --host-dir / --listen 127.0.0.1:23333" \
            "$(grep '^ExecStart=' "$root/usr/lib/systemd/system/mxagentd.service")"
  for f in usr/sbin/mxagentd usr/share/man/man8/kestro.8 usr/share/man/man1/mxhost.1 \
           usr/share/bash-completion/completions/kestro usr/share/zsh/vendor-completions/_kestro; do
    [[ -e $root/$f ]] || fail "not in the package: $f"
  done
  [[ -n $(find "$root/usr" -path "*/kestro/modules/kestro-tls.so") ]] || fail "not in the package: the TLS module"
  # The packaged kestro finds its TLS module: addhost tries TLS first with a loopback
  # listener that takes the connection and closes it.
  port_file=$tmp/listener.port
  python3 -c 'import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1])); s.settimeout(10)
try:
    while True: s.accept()[0].close()
except OSError: pass' "$port_file" &
  listener=$!
  for _ in $(seq 100); do [[ -s $port_file ]] && break; sleep 0.05; done
  loaded=$(MX_HOST_DIR="$tmp/h" LD_DEBUG=files "$root/usr/bin/kestro" addhost "127.0.0.1:$(cat "$port_file")" 2>&1 >/dev/null || true)
  kill "$listener" 2>/dev/null || true
  [[ $loaded == *"file=$root/usr/"*"/kestro/modules/kestro-tls.so "* ]] || fail "packaged kestro did not load its TLS module"
  [[ $loaded != *"cannot load the TLS module"* ]] || fail "packaged kestro could not load its TLS module"
  # Not enabled by default: no maintainer script starts or enables it.
  dpkg-deb -e "$deb" "$tmp/control"
  [[ ! -e $tmp/control/postinst ]] || fail "the package has a postinst"
  ;;
*)
  echo "usage: checks.sh completion|manpages|install|package BUILD_DIR" >&2
  exit 2
  ;;
esac
[[ $failures -eq 0 ]]
