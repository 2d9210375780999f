#!/bin/sh
# Compiled help: a CHM file of N pages (default 274) made by chmcmd, indexed by
# kelm-zud CREATE, against extract_chmLib writing its pages out and against a
# CREATE over those pages as loose files. Prints seconds; never fails on time.
# usage: bench/chm_bench.sh <bin folder> [pages]
set -eu
bin=$1
pages=${2:-274}
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-chmbench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/proj/html" "$dir/chm" "$dir/ix" "$dir/ixl"
printf '[OPTIONS]\nCompiled file=big.chm\nTitle=Bench\n\n[FILES]\n' > "$dir/proj/p.hhp"
i=1
while [ "$i" -le "$pages" ]; do
  {
    printf '<html><head><title>Page %d</title></head><body><h1>Topic %d</h1>' "$i" "$i"
    j=1
    while [ "$j" -le 40 ]; do
      printf '<p>The ferry number%d leaves harbour %d at dawn <a href="p%d.htm">next</a>.</p>\n' "$i" "$j" $((i + 1))
      j=$((j + 1))
    done
    printf '</body></html>'
  } > "$dir/proj/html/p$i.htm"
  echo "html/p$i.htm" >> "$dir/proj/p.hhp"
  i=$((i + 1))
done
(cd "$dir/proj" && chmcmd p.hhp > /dev/null 2>&1)
mv "$dir/proj/big.chm" "$dir/chm/"
win() { printf 'C:%s' "$1" | tr / '\\'; }
now() { /usr/bin/python3 -c 'import time; print(time.time())'; }
span() { /usr/bin/python3 -c "print('%.3f' % ($2 - $1))"; }

t0=$(now); extract_chmLib "$dir/chm/big.chm" "$dir/out" > /dev/null; t1=$(now)
echo "extract_chmLib:       $(span "$t0" "$t1") s"
printf 'Version 6\r\nNAME b\r\nUNDER C\r\nFORMATS ASCII HTML CHM\r\nAUTO %s\\*.*\r\n' "$(win "$dir/chm")" > "$dir/ix/KELM.CFG"
t0=$(now); "$bin/kelm-zud" "$dir/ix" CREATE > "$dir/zud.out" 2>&1; t1=$(now)
echo "CREATE over the CHM:  $(span "$t0" "$t1") s ($(grep -c 'big.chm (.* words$' "$dir/zud.out") pages)"
printf 'Version 6\r\nNAME l\r\nUNDER C\r\nFORMATS ASCII HTML\r\nAUTO %s\\*.*\r\n' "$(win "$dir/out/html")" > "$dir/ixl/KELM.CFG"
t0=$(now); "$bin/kelm-zud" "$dir/ixl" CREATE > "$dir/zudl.out" 2>&1; t1=$(now)
echo "CREATE, loose pages:  $(span "$t0" "$t1") s"
