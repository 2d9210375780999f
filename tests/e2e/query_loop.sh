#!/bin/sh
# Two readers loop over a fixed set of queries on a shared mail index
# ("Concurrent Set") while UPDATEs run, most of them killed with SIGKILL at a
# random instant: every answer must be the answer of the index before an
# update or after it, never a mixture, and never "corruption". The mailbox
# flips between two states A and B, so every state the index can be in
# answers as A or as B. One reader keeps the index open (as the search
# program does), the other opens it for every round (and so rolls back the
# journal of a killed update). Error 649 (busy) is allowed and counted: it is
# what a reader gets when it cannot read either state in time.
#
# usage: query_loop.sh <kelm-zud> <query_loop> UPDATES ROUNDS [MESSAGES]
#   at least UPDATES updates, and more until each reader made ROUNDS rounds
#   e.g. query_loop.sh kelm-zud query_loop 40 1000 600   (by hand)
set -u
zud=$1 loop=$2 updates=$3 rounds=$4 messages=${5:-300}
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-qloop.XXXXXX")
readers=
cleanup() {
  [ -z "$readers" ] || kill $readers 2> /dev/null
  [ -z "${pid:-}" ] || kill -9 $pid 2> /dev/null
  wait 2> /dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
export KELM_SETTINGS_DIR="$dir/settings" KELM_RUNTIME_DIR="$dir/run" HOME="$dir"
mkdir -p "$dir/settings" "$dir/run" "$dir/mbox" "$dir/ix"
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

# The two states of the mailbox: B drops every message k with k mod 10 = 3
# and adds a tenth more, which hold "freshword" and a second "everyword".
/usr/bin/python3 - "$messages" "$dir/A" "$dir/B" << 'EOF'
import random, sys
def message(k, fresh):
    r = random.Random(k)
    words = " ".join("v%d" % r.randrange(3000) for _ in range(60))
    extra = " everyword freshword" if fresh else ""
    return ("From sender%d@example.org Mon Mar  6 08:00:00 2023\n"
            "From: Sender %d <sender%d@example.org>\n"
            "To: Field Team <team@example.org>\n"
            "Subject: report %d harbour\n"
            "Date: Mon, 06 Mar 2023 %02d:%02d:%02d +0100\n"
            "Message-ID: <m%d@example.org>\n"
            "Content-Type: text/plain; charset=us-ascii\n\n"
            "everyword tide%d word%d group%d%s\n%s\n\n") % (
        k, k, k, k, 8 + k // 3600, (k // 60) % 60, k % 60, k, k % 7, k, k % 10, extra, words)
n = int(sys.argv[1])
with open(sys.argv[2], "w") as f:
    for k in range(1, n + 1):
        f.write(message(k, False))
with open(sys.argv[3], "w") as f:
    for k in range(1, n + 1):
        if k % 10 != 3:
            f.write(message(k, False))
    for k in range(n + 1, n + n // 10 + 1):
        f.write(message(k, True))
EOF
[ -s "$dir/B" ] || { echo "FAIL: no mailbox written"; exit 1; }
printf 'Version 6\r\nNAME loop\r\nCONCURRENT SET\r\n' > "$dir/ix/KELM.CFG"
printf '[KELM INTERNET]\r\nDir=C:%s\r\nFolders=*\r\nAttachments=0\r\n' "$(printf '%s' "$dir/mbox" | tr / '\\')" \
  > "$dir/ix/KELM.MAL"
# use STATE: the mailbox becomes A or B at once (a rename).
use() { cp "$dir/$1" "$dir/mbox/.next" && mv "$dir/mbox/.next" "$dir/mbox/Inbox"; }
set -- everyword group3 freshword "tide2 and group5" word7 "word$((messages + 5))" "harbour and freshword" \
  "group1 or freshword"
answers() { "$loop" --rounds 1 "$dir/ix" "$dir/stop" "$@"; }

# The answers of both states, and that flipping back gives A's again.
use A
"$zud" "$dir/ix" CREATE > "$dir/out" 2>&1 || { echo "FAIL: CREATE: $(tail -n 3 "$dir/out")"; exit 1; }
answers "$@" > "$dir/ans.A"
use B
"$zud" "$dir/ix" UPDATE > "$dir/out" 2>&1 || { echo "FAIL: UPDATE: $(tail -n 3 "$dir/out")"; exit 1; }
answers "$@" > "$dir/ans.B"
use A
started=$(date +%s%N)
"$zud" "$dir/ix" UPDATE > "$dir/out" 2>&1 || { echo "FAIL: UPDATE: $(tail -n 3 "$dir/out")"; exit 1; }
# Kills come at random instants within the time an update takes here.
span=$((($(date +%s%N) - started) / 1000000 + 1))
answers "$@" > "$dir/ans.A2"
grep -q "^1 $((messages)) $messages\$" "$dir/ans.A" || { echo "FAIL: state A: $(head -n 2 "$dir/ans.A")"; exit 1; }
cmp -s "$dir/ans.A" "$dir/ans.B" && { echo "FAIL: the states answer alike"; exit 1; }
cmp -s "$dir/ans.A" "$dir/ans.A2" || { echo "FAIL: UPDATE back to A: $(diff "$dir/ans.A" "$dir/ans.A2")"; exit 1; }
cat "$dir/ans.A" "$dir/ans.B" | sort -u > "$dir/allowed"

: > "$dir/r1"
: > "$dir/r2"
"$loop" "$dir/ix" "$dir/stop" "$@" >> "$dir/r1" 2>&1 &
readers=$!
"$loop" --reopen "$dir/ix" "$dir/stop" "$@" >> "$dir/r2" 2>&1 &
readers="$readers $!"

# Updates to the other state, two of three killed at a random instant of
# the run, until each reader made its rounds.
n=0 killed=0 refused=0
queries=$#
while :; do
  r1=$(($(wc -l < "$dir/r1") / queries)) r2=$(($(wc -l < "$dir/r2") / queries))
  if [ $n -ge "$updates" ] && [ $r1 -ge "$rounds" ] && [ $r2 -ge "$rounds" ]; then break; fi
  if [ $n -ge $((updates * 20 + 100)) ]; then fail "the readers made $r1 and $r2 rounds in $n updates"; break; fi
  n=$((n + 1))
  if [ $((n % 2)) = 1 ]; then use B; else use A; fi
  # An update that finds another process at the journal (a reader's open
  # rolling a killed update back) is refused and tried again.
  tries=0
  while :; do
    "$zud" "$dir/ix" UPDATE > "$dir/out" 2>&1 &
    pid=$!
    if [ $((n % 3)) != 0 ]; then
      sleep "$(od -An -N2 -tu2 /dev/urandom | awk -v span=$span '{ printf "%.3f", ($1 % span) / 1000 }')"
      kill -9 $pid 2> /dev/null
    fi
    rc=0
    wait $pid 2> /dev/null || rc=$?
    pid=
    tries=$((tries + 1))
    if [ $rc = 1 ] && grep -q '(update running)' "$dir/out" && [ $tries -lt 20 ]; then
      refused=$((refused + 1))
      sleep 0.1
      continue
    fi
    break
  done
  case $rc in
    0) ;;
    137) killed=$((killed + 1)) ;;
    *) fail "update $n: exit $rc: $(tail -n 3 "$dir/out")" ;;
  esac
  sleep 0.05
done
touch "$dir/stop"
for r in $readers; do wait $r || fail "a reader ended with $?"; done
readers=
rm -f "$dir/stop"

# Every answer is one of a state's, a busy index, or (for the reopening
# reader) an open refused while an update starts; anything else is mixed.
busy=0 mixed=0
for r in r1 r2; do
  awk -v allowed="$dir/allowed" '
    BEGIN { while ((getline line < allowed) > 0) ok[line] = 1 }
    ok[$0] { next }
    /currently changing/ { busy++; next }
    { bad++; if (bad <= 5) print "mixed: " $0 > "/dev/stderr" }
    END { printf "%d %d\n", busy, bad }' "$dir/$r" > "$dir/$r.judged"
  read b m < "$dir/$r.judged"
  busy=$((busy + b)) mixed=$((mixed + m))
done
r1=$(($(wc -l < "$dir/r1") / queries)) r2=$(($(wc -l < "$dir/r2") / queries))
[ $mixed = 0 ] || fail "$mixed answers of neither state (A: $(tr '\n' ' ' < "$dir/ans.A"); B: $(tr '\n' ' ' < "$dir/ans.B"))"

# The index ends sound: the next UPDATE brings it to the mailbox's state.
"$zud" "$dir/ix" UPDATE > "$dir/out" 2>&1 || fail "the last UPDATE: $(tail -n 3 "$dir/out")"
answers "$@" > "$dir/ans.end"
if [ $((n % 2)) = 1 ]; then want=ans.B; else want=ans.A; fi
cmp -s "$dir/ans.end" "$dir/$want" || fail "after the last UPDATE: $(diff "$dir/$want" "$dir/ans.end" | head -n 5)"
"$zud" "$dir/ix" SUPPORT CHECK > "$dir/check" 2>&1 || fail "CHECK: $(tail -n 3 "$dir/check")"

echo "rounds $r1 + $r2, updates $n ($killed killed, $refused refused for a while), mixed $mixed, busy $busy"
[ $failures = 0 ] || exit 1
echo ok
