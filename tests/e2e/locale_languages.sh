#!/bin/sh
# Mail in the user's own language: messages written by Python's email package
# in UTF-8 and in the language's legacy charset are indexed under that
# language's locale (the variables set; no locale needs to be generated) and
# asked as a user types the words in UTF-8.
# - Russian: the index made under ru_RU.UTF-8 answers a process under
#   en_US.UTF-8 and under C the same, one term for each word, the subject
#   shown in Cyrillic.
# - Polish: under pl_PL.UTF-8 the words keep their letters (1250); under
#   en_US.UTF-8 a word is one transliterated term on both sides (GESLA), never
#   fragments.
# - Japanese, Chinese, Korean: a two-character word finds both messages.
# - A key is printed by the index's code page, even when its bytes are UTF-8.
# usage: locale_languages.sh <kelm-zud> <kelm-query> <kelm-show>
set -eu
zud=$1 query=$2 show=$3
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-locale.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/settings" "$dir/run" "$dir/tmp"
export KELM_SETTINGS_DIR="$dir/settings" KELM_RUNTIME_DIR="$dir/run" HOME="$dir" TMPDIR="$dir/tmp"
unset LANG LC_CTYPE

# mail NAME LEGACY-CHARSET SUBJECT BODY: NAME/docs/utf8.eml and legacy.eml
mail() {
  mkdir -p "$dir/$1/docs" "$dir/$1/idx"
  /usr/bin/python3 - "$dir/$1/docs" "$2" "$3" "$4" <<'PY'
import sys
from email import policy
from email.message import EmailMessage
folder, legacy, subject, body = sys.argv[1:]
for name, charset in (("utf8", "utf-8"), ("legacy", legacy)):
    m = EmailMessage(policy=policy.SMTP)
    m["From"] = "sender@example.org"
    m["To"] = "reader@example.org"
    m["Subject"] = subject
    m.set_content(body + "\n", charset=charset)
    with open("%s/%s.eml" % (folder, name), "wb") as f:
        f.write(m.as_bytes())
PY
}

# build NAME LOCALE: the index of NAME's messages made under LOCALE
build() {
  mkdir -p "$dir/$1/idx"
  LC_ALL=$2 "$zud" init "$dir/$1/idx" "$dir/$1/docs"
  LC_ALL=$2 "$zud" "$dir/$1/idx" CREATE > "$dir/create" 2>&1 || { echo "$1: CREATE failed:" >&2; cat "$dir/create" >&2; exit 1; }
}

status=0
# ask NAME LOCALE TERMS WORD...: each word finds both messages, with TERMS
# terms (1: one word, never fragments)
ask() {
  name=$1 locale=$2 terms=$3
  shift 3
  for word in "$@"; do
    LC_ALL=$locale "$query" "$dir/$name/idx" "$word" > "$dir/q" 2>&1 || true
    if ! grep -q "terms $terms  documents 2 " "$dir/q"; then
      echo "$name under $locale: '$word' does not find both messages as $terms term(s):" >&2; cat "$dir/q" >&2; status=1
    fi
  done
}

mail ru koi8-r "Проверка почты ёлка" "Привет! Это письмо на русском языке. Чайник и щука."
build ru ru_RU.UTF-8
for locale in ru_RU.UTF-8 en_US.UTF-8 C; do
  ask ru $locale 1 Проверка почты ёлка Привет письмо русском языке Чайник щука ЧАЙНИК
done
LC_ALL=C "$show" "$dir/ru/idx" почты > "$dir/show" 2>&1 || status=1
if ! grep -q 'Subject: Проверка \[\[почты\]\] ёлка' "$dir/show"; then
  echo "ru: the subject is not shown in Cyrillic under C:" >&2; cat "$dir/show" >&2; status=1
fi
# The index keeps the code page it was made in: an update under C keeps
# answering in it.
LC_ALL=C "$zud" "$dir/ru/idx" UPDATE > "$dir/update" 2>&1 || { echo "ru: UPDATE failed:" >&2; cat "$dir/update" >&2; status=1; }
ask ru C 1 почты
LC_ALL=C "$zud" "$dir/ru/idx" FREQ щука > "$dir/freq" 2>&1 || status=1
grep -q 'ЩУКА	occurs 2 times' "$dir/freq" || { echo "ru: FREQ:" >&2; cat "$dir/freq" >&2; status=1; }

mail pl iso-8859-2 "Zażółć gęślą jaźń" "Środę spędzimy nad jeziorem, łódź czeka."
build pl pl_PL.UTF-8
ask pl pl_PL.UTF-8 1 gęślą jaźń Środę spędzimy łódź
LC_ALL=en_US.UTF-8 "$query" "$dir/pl/idx" gęślą > "$dir/q" 2>&1 || true
grep -q '^  GĘŚLĄ ' "$dir/q" || { echo "pl: the key does not keep its letters:" >&2; cat "$dir/q" >&2; status=1; }
rm -rf "$dir/pl/idx"
build pl en_US.UTF-8
ask pl en_US.UTF-8 1 gęślą jaźń Środę spędzimy łódź gesla
LC_ALL=en_US.UTF-8 "$query" "$dir/pl/idx" gęślą > "$dir/q" 2>&1 || true
grep -q '^  GESLA ' "$dir/q" || { echo "pl: the key is not GESLA under 1252:" >&2; cat "$dir/q" >&2; status=1; }

# Each ideograph is a term of its own; Korean keeps its words whole.
mail ja iso-2022-jp "会議の予定について" "明日の会議は東京で行います。資料を準備してください。"
build ja ja_JP.UTF-8
ask ja ja_JP.UTF-8 2 会議 東京 資料
ask ja en_US.UTF-8 2 会議 東京
mail zh gb2312 "关于会议的通知" "明天在北京开会，请准备资料。"
build zh zh_CN.UTF-8
ask zh zh_CN.UTF-8 2 会议 北京 资料
mail ko euc-kr "회의 일정 안내" "내일 서울에서 회의가 있습니다 자료를 준비하세요"
build ko ko_KR.UTF-8
ask ko ko_KR.UTF-8 1 회의 서울에서 자료를
ask ko C 1 회의 일정

# A key whose bytes happen to be UTF-8 ("XÃŠ" in 1252 is the UTF-8 of "XÊ") is
# printed by its code page.
mkdir -p "$dir/w/docs"
printf 'word caf\351 x\303\212\r\n' > "$dir/w/docs/a.txt"
build w C
LC_ALL=C "$zud" "$dir/w/idx" FREQ > "$dir/freq" 2>&1 || status=1
grep -q 'XÃŠ	occurs 1 times' "$dir/freq" || { echo "FREQ prints a key raw:" >&2; cat "$dir/freq" >&2; status=1; }
exit $status
