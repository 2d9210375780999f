#!/bin/sh
# Makes the seeds of the chm_pages fuzz target with chmcmd (Debian's fp-utils):
# a small compiled-help file with pages in storages the walk takes and leaves.
set -eu
out=$(cd "$(dirname "$0")" && pwd)/chm_pages
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p html '#hidden' pics
printf '<html><body background=b.gif>one <a href="two.htm" target=main>two</a> <img src=pics/a.gif alt=a b></body></html>' > html/one.htm
printf '<html><head><link rel=stylesheet href=s.css></head><frame src=one.htm name=x></html>' > html/two.htm
printf 'body{}' > html/s.css
printf 'GIF89a' > pics/a.gif
printf '<p>hidden</p>' > '#hidden/h.htm'
printf '[OPTIONS]\nCompiled file=seed.chm\nTitle=Seed\n\n[FILES]\nhtml/one.htm\nhtml/two.htm\nhtml/s.css\npics/a.gif\n#hidden/h.htm\n' > p.hhp
chmcmd p.hhp >/dev/null
cp seed.chm "$out/small.chm"
printf '<a href=one.htm><img src="x y.gif" width=1<body\n' > "$out/tags.htm"
