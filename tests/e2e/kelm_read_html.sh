#!/bin/sh
# kelm-read on an HTML page with entities, a script and a title longer than
# 150 characters, read as text (49) and raw (50): the title is cut at 150,
# entities give their characters (numeric ones below 32 a blank, so the page
# does not end early), scripts are text when read as text and never indexed
# when read raw, and a "<" that starts no tag leaves the text after it
# indexed.
# usage: kelm_read_html.sh <kelm-read>
set -eu
tool=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-read-html.XXXXXX")
trap 'rm -rf "$dir"' EXIT

title="" words=""
for i in $(seq -w 1 40); do
  title="${title}w0$i "
  words="${words}W0$i
"
done
printf '<html><head><title>%s</title>\n' "$title" > "$dir/page.htm"
cat >> "$dir/page.htm" <<'PAGE'
<script type="text/javascript">var hidden = "secret";</script></head>
<body><p>Caf&eacute; &amp; ferry &#233;t&#233; &#8364;5 &lt;b&gt; &#26;end</p>
<p>if a < b then<br>last</body></html>
PAGE

cut150=$(printf '%s' "$title" | cut -c1-150)
{
  printf 'title: %s\n' "$cut150"
  printf '%s' "$words"
  printf 'VAR\nHIDDEN\nSECRET\nCAFÉ\nFERRY\nÉTÉ\n5\nB\nEND\nIF\nA\nB\nTHEN\nLAST\n'
} > "$dir/want49"
{
  printf 'title: %s\n' "$cut150"
  printf '%s' "$words"
  # Raw: the script and everything inside tags is shown but not indexed.
  printf 'CAFÉ\nFERRY\nÉTÉ\n5\nB\nEND\nIF\nA\nB\nTHEN\nLAST\n'
} > "$dir/want50"

status=0
for f in 49 50; do
  "$tool" --format $f --keys "$dir/page.htm" > "$dir/got$f" 2> "$dir/err$f" || status=1
  if ! diff -u "$dir/want$f" "$dir/got$f"; then
    echo "format $f: keys differ" >&2
    status=1
  fi
  if [ -s "$dir/err$f" ]; then
    echo "format $f: unexpected messages:" >&2
    cat "$dir/err$f" >&2
    status=1
  fi
done

# The display line of the entity paragraph, as read as text.
"$tool" --format 49 --lines "$dir/page.htm" > "$dir/lines49"
if ! grep -qxF '{2}{16}{0}{2}Café & ferry été €5 <b>  end ' "$dir/lines49"; then
  echo "format 49: the entity line is missing:" >&2
  cat "$dir/lines49" >&2
  status=1
fi
[ $status -eq 0 ] && echo "kelm-read reads the HTML page as specified"
exit $status
