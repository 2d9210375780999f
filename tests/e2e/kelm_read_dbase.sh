#!/bin/sh
# kelm-read on records of dBASE tables, named as the update scan names them
# (the table, blanks and the record number): a table laid out here byte by
# byte, and, where python3-dbf is installed, a dBASE III table with a memo
# file that it wrote. A record that is not there does not open.
# usage: kelm_read_dbase.sh <kelm-read>
set -eu
tool=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-read-dbase.XXXXXX")
trap 'rm -rf "$dir"' EXIT
status=0

# Header: version 3, no records counted, header 65 bytes, records 6; one
# field NAME of 5 characters; the descriptors' end; three records (the 2nd
# deleted); the end mark.
{
  printf '\003\174\005\021\002\000\000\000\101\000\006\000'
  printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000'
  printf 'NAME\000\000\000\000\000\000\000C\000\000\000\000\005\000'
  printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000'
  printf '\r alpha*gone  bravo\032'
} > "$dir/plain.dbf"
for record in "1 alpha" "3 bravo"; do
  out=$("$tool" --format 23 --options 4 --lines "$dir/plain.dbf      ${record% *} ")
  case "$out" in
    *"NAME:        ${record#* }"*) ;;
    *) echo "FAIL: record ${record% *} of plain.dbf: $out"; status=1 ;;
  esac
done
if "$tool" --format 23 --options 4 "$dir/plain.dbf      2 " > /dev/null 2>&1; then
  echo "FAIL: the deleted record 2 opened"; status=1
fi
if "$tool" --format 23 --options 4 "$dir/plain.dbf      9 " > /dev/null 2>&1; then
  echo "FAIL: a record past the table opened"; status=1
fi

if /usr/bin/python3 -c 'import dbf' 2>/dev/null; then
  /usr/bin/python3 -W ignore - "$dir" <<'PY'
import sys, dbf
t = dbf.Table(sys.argv[1] + '/ships', 'NAME C(10); NOTE M', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('Aurora', 'cargo of herring\r\nand salt'))
t.close()
PY
  out=$("$tool" --format 23 --options 4 --lines "$dir/ships.dbf      1 ")
  case "$out" in
    *"NOTE:        cargo of herring"*"and salt"*) ;;
    *) echo "FAIL: record 1 of ships.dbf: $out"; status=1 ;;
  esac
  # Memo mode: the memo field's own document.
  out=$("$tool" --format 23 --lines "$dir/ships.dbf      1 NOTE ")
  case "$out" in
    *"cargo of herring"*) ;;
    *) echo "FAIL: the memo of record 1 of ships.dbf: $out"; status=1 ;;
  esac
fi
exit $status
