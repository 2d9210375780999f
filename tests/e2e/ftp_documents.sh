#!/bin/sh
# Documents on an FTP site: a local server (Debian's pyftpdlib on 127.0.0.1)
# serves a folder; a CREATE run whose KELM.FTP names the site lists and reads
# its files, kelm-query finds their words, kelm-show opens one (downloaded
# again, its copy removed at close). A wrong password gives the scanner's line
# with the server's reply and never the password; a site file that others may
# read has its passwords refused.
# usage: ftp_documents.sh <kelm-zud> <kelm-query> <kelm-show>
set -eu
zud=$1
query=$2
show=$3
if ! /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null; then
  echo "SKIP: python3-pyftpdlib is not installed"; exit 77
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/ftp-documents.XXXXXX")
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
status=0
mkdir -p "$dir/srv/docs" "$dir/idx" "$dir/tmp"
printf 'hello zebrafish world\r\nsecond line\r\n' > "$dir/srv/docs/note.txt"
printf 'another quokka document\r\n' > "$dir/srv/top.txt"
printf 'not indexed wombat\r\n' > "$dir/srv/skip.dat"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$port" -u ann -P 'Pa55-word' -d "$dir/srv" > "$dir/ftpd.log" 2>&1 &
pid=$!
i=0
until /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),1)" 2>/dev/null; do
  i=$((i + 1)); [ $i -lt 50 ] || { echo "FAIL: the FTP server did not start"; cat "$dir/ftpd.log"; exit 1; }
  sleep 0.1
done

site() {  # password
  printf '[Proxy]\r\nName=\r\n[Source 1]\r\nSite Name=MySite\r\nDomain=127.0.0.1\r\nUserID=ann\r\nPassword=%s\r\nRoot Directory=/\r\nPort=%s\r\nRule 01=ASCII \\*.TXT\r\nRule 02=ASCII \\docs\\*.TXT\r\n' "$1" "$port" > "$dir/idx/KELM.FTP"
  chmod 600 "$dir/idx/KELM.FTP"
}
printf 'FORMATS ASCII\r\n' > "$dir/idx/KELM.CFG"
site 'Pa55-word'
export TMPDIR="$dir/tmp"
"$zud" "$dir/idx" CREATE > "$dir/create.log" 2>&1 || { echo "FAIL: CREATE"; cat "$dir/create.log"; exit 1; }
grep -q '^FTP  127.0.0.1' "$dir/create.log" || { echo "FAIL: no FTP line"; cat "$dir/create.log"; status=1; }
for pair in zebrafish:docs/note.txt quokka:top.txt; do
  w=${pair%%:*}; f=${pair#*:}
  "$query" "$dir/idx" "$w" | grep -q "ftp://MySite/$f" || { echo "FAIL: $w does not find $f"; status=1; }
done
if "$query" "$dir/idx" wombat 2>/dev/null | grep -q 'ftp://'; then echo "FAIL: a file no rule names was indexed"; status=1; fi
logins=$(grep -c 'logged in' "$dir/ftpd.log")
[ "$logins" -eq 1 ] || { echo "FAIL: the scan logged in $logins times"; status=1; }
"$show" "$dir/idx" zebrafish > "$dir/show.log" 2>&1 || { echo "FAIL: the document does not open"; cat "$dir/show.log"; status=1; }
grep -q 'hello \[\[zebrafish\]\] world' "$dir/show.log" || { echo "FAIL: shown text"; cat "$dir/show.log"; status=1; }
left=$(find "$dir/tmp" -type f | wc -l)
[ "$left" -eq 0 ] || { echo "FAIL: $left temporary files left"; find "$dir/tmp" -type f; status=1; }

# A wrong password: the scanner's line with the reply, not the password.
site 'Wrong-pw'
"$zud" "$dir/idx" CREATE > "$dir/wrong.log" 2>&1 || true
grep -q '^Failed to open ftp to 127.0.0.1 .*530' "$dir/wrong.log" || { echo "FAIL: no failure line"; cat "$dir/wrong.log"; status=1; }
if grep -q 'Wrong-pw\|Pa55-word' "$dir/wrong.log" "$dir/create.log"; then echo "FAIL: a password was written"; status=1; fi

# Passwords in a file that others may read are refused.
site 'Pa55-word'
chmod 644 "$dir/idx/KELM.FTP"
"$zud" "$dir/idx" CREATE > "$dir/open.log" 2>&1 || true
grep -q 'other users may read it' "$dir/open.log" || { echo "FAIL: open site file accepted"; cat "$dir/open.log"; status=1; }
exit $status
