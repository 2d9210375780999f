#!/bin/sh
# Documents as the programs that write them make them, read by kelm-read with
# automatic detection: the detected format is the document's, and the words of
# the reference tool's text of it (committed beside the fixture, and, where the
# tool is installed, what it extracts now) are the reader's index keys.
# An index made over the message file finds the message, its attached file
# and its attached message.
# usage: real_documents.sh <kelm-read> <kelm-zud> <kelm-query> <source folder>
set -eu
tool=$1
zud=$2
query=$3
src=$4
dir=$(mktemp -d "${TMPDIR:-/tmp}/real-documents.XXXXXX")
trap 'rm -rf "$dir"' EXIT
status=0
same_words="/usr/bin/python3 $src/tests/e2e/same_words.py"

# document, reference text, format, extra arguments for same_words.py
check() {
  doc=$1 ref=$2 format=$3
  shift 3
  out="$dir/$(basename "$doc").keys"
  if ! "$tool" --format 33 --keys "$doc" > "$out"; then
    echo "FAIL: $doc does not open"; status=1; return
  fi
  if ! head -1 "$out" | grep -qx "format: $format"; then
    echo "FAIL: $doc: $(head -1 "$out"), wanted format $format"; status=1
  fi
  sed -i 1d "$out"
  if ! $same_words "$out" "$ref" "$@" > "$dir/diff"; then
    echo "FAIL: $doc: $(cat "$dir/diff")"; status=1
  fi
}

# Works 4 (its text stream "MN0"), against wps2text.
works=$src/tests/fixtures/works
check "$works/harbour.wps" "$works/harbour_wps2text.txt" 34 --exact
if command -v wps2text >/dev/null 2>&1; then
  wps2text "$works/harbour.wps" > "$dir/wps2text.txt" 2>/dev/null
  check "$works/harbour.wps" "$dir/wps2text.txt" 34 --exact
else
  echo "wps2text is not installed: its cross-check is left out"
fi

# RTF from several writers (enscript, latex2rtf, LibreOffice), and the two
# kinds no Linux program writes, made by hand from the layout: an HTML mail
# kept as RTF and a Central European document. Against the text each was made
# from (every key a word of it: no control word or table entry leaks), and
# against unrtf's reading of it where unrtf reads the words right.
rtf=$src/tests/fixtures/rtf
office=$src/tests/fixtures/office
check_rtf() {  # document, its text, same_words arguments
  doc=$1 text=$2
  shift 2
  check "$doc" "$text" 20 --exact --cp1252 "$@"
  cp "$dir/$(basename "$doc").keys" "$dir/rtf.keys"
  for ref in "${doc%.rtf}.unrtf.html" "$dir/unrtf.html"; do
    [ "$ref" = "$dir/unrtf.html" ] && { command -v unrtf >/dev/null 2>&1 || continue; unrtf --html "$doc" > "$ref" 2>/dev/null; }
    [ -f "$ref" ] || continue
    if ! $same_words "$dir/rtf.keys" "$ref" --cp1252 --within "$text" > "$dir/diff"; then
      echo "FAIL: $doc against unrtf: $(cat "$dir/diff")"; status=1
    fi
  done
}
check_rtf "$rtf/enscript.rtf" "$rtf/harbour.txt"
check_rtf "$rtf/latex2rtf.rtf" "$rtf/report.txt"
check_rtf "$office/notes.rtf" "$office/notes.txt"
check_rtf "$rtf/outlook_html.rtf" "$rtf/outlook_html.txt"
# What Windows-1252 lacks is spelt without its accents.
check_rtf "$rtf/central_european.rtf" "$rtf/central_european.txt" --ignore Lod Mori Prístavu Spolecnosti
for key in LOD MORI PRÍSTAVU SPOLECNOSTI ŽENA NÁBOŽENSKÉ BJØRN; do
  grep -qx "$key" "$dir/central_european.rtf.keys" || { echo "FAIL: central_european.rtf: no key $key"; status=1; }
done

# An Outlook message whose texts are Unicode properties (001F), its attached
# file and its attached message, against Python's olefile; the headers also
# against what msgconvert makes of the file.
msg=$src/tests/fixtures/msg/crossing.msg
reference="/usr/bin/python3 $src/tests/e2e/msg_reference_text.py"
$reference olefile "$msg" > "$dir/msg.txt"
check "$msg" "$dir/msg.txt" 54 --exact --cp1252 --ignore From To CC Subject Cernany Lukasz
# What Windows-1252 lacks is spelt without its accents.
for key in CERNANY LUKASZ; do
  grep -qx "$key" "$dir/crossing.msg.keys" || { echo "FAIL: $msg: no key $key"; status=1; }
done
cp "$msg" "$dir/crossing.msg"
$reference olefile "$msg" "__attach_version1.0_#00000000" > "$dir/attached.txt"
check "$dir/crossing.msg (MANIFEST.TXT)   [__attach_version1.0_#00000000]" "$dir/attached.txt" 2 --exact
$reference olefile "$msg" "__attach_version1.0_#00000001/__substg1.0_3701000D" > "$dir/inner.txt"
check "$dir/crossing.msg (PERMIT)   [__attach_version1.0_#00000001]" "$dir/inner.txt" 54 \
  --exact --cp1252 --ignore From To CC Subject Lukasz
if command -v msgconvert >/dev/null 2>&1; then
  (cd "$dir" && msgconvert crossing.msg 2>/dev/null)
  $reference eml "$dir/crossing.eml" > "$dir/msgconvert.txt"
  check "$msg" "$dir/msgconvert.txt" 54 --cp1252
else
  echo "msgconvert is not installed: its cross-check is left out"
fi

mkdir "$dir/index" "$dir/index/docs"
cp "$msg" "$dir/index/docs/crossing.msg"
printf 'FORMATS ASCII MSG\r\nAUTO docs\\*.*\r\n' > "$dir/index/KELM.CFG"
"$zud" "$dir/index" CREATE > "$dir/create.log" 2>&1 || { echo "FAIL: CREATE"; cat "$dir/create.log"; exit 1; }
while read -r word doc; do
  "$query" "$dir/index" "$word" > "$dir/found" 2>&1 || true
  grep -qF "refs  $doc" "$dir/found" || { echo "FAIL: $word does not find $doc"; cat "$dir/found"; status=1; }
done <<'ROWS'
lighthouse docs\crossing.msg
herring docs\crossing.msg (MANIFEST.TXT)   [__attach_version1.0_#00000000]
dredging docs\crossing.msg (PERMIT)   [__attach_version1.0_#00000001]
ROWS
exit $status
