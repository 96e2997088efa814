#!/usr/bin/env bash
# The files the desktop reads: the desktop entry and the metainfo validate with
# Debian's own validators, and the server-list file type claims a list the
# program wrote while subtitle files keep their players.
#
#   desktop_files.sh DESKTOP_ENTRY DATA_DIR SAMPLE_LIST
set -euo pipefail
entry=$1 data=$2 sample=$3

desktop-file-validate "$entry"
appstreamcli validate --no-net --pedantic "$data/com.marrowby.tolvane.metainfo.xml"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/mime/packages"
cp "$data/tolvane-mime.xml" "$work/share/mime/packages/tolvane.xml"
update-mime-database "$work/share/mime"

cp "$sample" "$work/list.srt"
printf '1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\r\n' >"$work/subtitles.srt"
printf '\xef\xbb\xbf1\n00:00:01,000 --> 00:00:02,000\nHello\n' >"$work/subtitles-bom.srt"
# One server, unchecked: the check byte 0.
printf '\x01\x00\x00\x00\x00\xff\xfe\xff\x01h\x00\xff\xfe\xff\x00\xff\xfe\xff\x00\xff\xfe\xff\x00' >"$work/unchecked.srt"
# A list with no servers has nothing to tell it from a subtitle file by.
printf '\x00\x00\x00\x00' >"$work/empty.srt"

failed=0
expect() {  # file, type
  local got
  got=$(XDG_DATA_HOME="$work/share" XDG_DATA_DIRS=/usr/share gio info -a standard::content-type "$work/$1" |
        sed -n 's/^ *standard::content-type: //p')
  if [ "$got" != "$2" ]; then
    echo "FAIL: $1 is $got, expected $2"
    failed=1
  else
    echo "ok: $1 is $2"
  fi
}
expect list.srt application/x-tolvane-server-list
expect unchecked.srt application/x-tolvane-server-list
expect subtitles.srt application/x-subrip
expect subtitles-bom.srt application/x-subrip
expect empty.srt application/x-subrip
exit $failed
