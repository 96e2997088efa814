#!/usr/bin/env bash
# The bash completion of tolvane-cli, loaded into a bash with Debian's
# bash-completion, asked what a user's Tab would ask.
#
#   completion.sh COMPLETION_FILE
set -uo pipefail
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$1"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && touch lab.srt notes.txt

failed=0
expect() {  # "words typed" expected-reply...
  local line=$1; shift
  read -r -a COMP_WORDS <<<"$line"
  [[ "$line" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line COMP_POINT=${#line}
  COMPREPLY=()
  _tolvane_cli tolvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  if [ "$got" = "$want" ]; then echo "ok: '$line' -> $got"; else echo "FAIL: '$line' -> '$got', expected '$want'"; failed=1; fi
}
expect "tolvane-cli " test trace list add watch help
expect "tolvane-cli tr" trace
expect "tolvane-cli --" --json --help --version
expect "tolvane-cli --json t" test trace
expect "tolvane-cli trace server --" --json --help --version --max-hops --max-ttl --probes --reference --first-ttl \
  --numeric --fast --middleboxes --wait --source --interface --port --cycles --watch --csv --parallel --paris \
  --multipath --confidence --rate-limits
expect "tolvane-cli trace --max-" --max-hops --max-ttl
expect "tolvane-cli test --p" --parallel --port
expect "tolvane-cli test --parallel "
expect "tolvane-cli list l.srt --run --parallel 4 --w" --wait
expect "tolvane-cli test --w" --wait --watch
expect "tolvane-cli test --wait "
expect "tolvane-cli list --r" --rate --run --reference
expect "tolvane-cli list --t" --trace
expect "tolvane-cli add --u" --unchecked
expect "tolvane-cli test --r" --rate
expect "tolvane-cli test --quick --rate "
expect "tolvane-cli list " lab.srt
expect "tolvane-cli add l" lab.srt
expect "tolvane-cli trace server --probes "
expect "tolvane-cli help t" test trace
expect "tolvane-cli watch " lab.srt
expect "tolvane-cli watch lab.srt --i" --interval --interface
expect "tolvane-cli watch lab.srt --interval "
expect "tolvane-cli watch lab.srt --on p" path-change
# Service names from the port list after HOST: and where a port goes alone.
expect "tolvane-cli trace server:https" https https-wmap
expect "tolvane-cli test a [2001:db8::1]:telne" telnet telnets telnetcpcd
expect "tolvane-cli add l.srt server:https-" https-wmap
expect "tolvane-cli test 2001:db8::"
expect "tolvane-cli trace server https-" https-wmap
expect "tolvane-cli trace -q 2 -w 0.5 server https-" https-wmap
expect "tolvane-cli test -p telne" telnet telnets telnetcpcd
expect "tolvane-cli trace -m "
# A port list in the current directory is the one the program reads.
mkdir own && cd own && printf 'labsvc 4242/tcp A service of this folder\n' >wellknownports.txt
expect "tolvane-cli test server:lab" labsvc
exit $failed
