#!/usr/bin/env bash
# The man page of tolvane-cli: groff reads it without a warning, it is dated,
# and it names every option the program's help names and every key the JSON
# Schema knows.
#
#   man_page.sh TOLVANE_CLI MAN_PAGE SCHEMA
set -uo pipefail
cli=$1 page=$2 schema=$3

failed=0
fail() { echo "FAIL: $*"; failed=1; }

warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
grep -Eq '^\.TH TOLVANE-CLI 1 "[0-9]{4}-[0-9]{2}-[0-9]{2}"' "$page" || fail "the .TH line carries no date"

text=$(MANWIDTH=250 man -l "$page" 2>/dev/null | col -b)

for command in "" test trace list add watch; do
  # shellcheck disable=SC2086
  for option in $("$cli" $command --help | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z-]*' | tr -d ' ,' | sort -u); do
    grep -qF -- "$option" <<<"$text" || fail "the help of '${command:-tolvane-cli}' names $option, the man page does not"
  done
done

for key in $(python3 -c '
import json, sys
def keys(node):
    if isinstance(node, dict):
        for k, v in node.get("properties", {}).items():
            yield k
        for v in node.values():
            yield from keys(v)
    elif isinstance(node, list):
        for v in node:
            yield from keys(v)
print("\n".join(sorted(set(keys(json.load(open(sys.argv[1])))))))' "$schema"); do
  grep -qwF -- "$key" <<<"$text" || fail "the schema has the key $key, the man page does not"
done

for needed in "IPv4" "port 0" "XDG_CONFIG_HOME" "SIGINT" "SIGTERM" "EXIT STATUS" "error"; do
  grep -qF -- "$needed" <<<"$text" || fail "the man page does not say $needed"
done
[ "$failed" -eq 0 ] && echo "ok: the man page is complete"
exit $failed
