#!/usr/bin/env bash
# The Windows build's XLSX exports, read back: the workbooks written under Wine
# by the program's export code are unzipped here and their cells compared with
# the texts the Linux suite expects of the same inputs.
#
#   check_xlsx_under_wine.sh <wine-run> <xlsx_export_sample.exe>
set -euo pipefail
wine_run=$1
exe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$wine_run" "$exe" "Z:$work" || { echo "FAIL: the export under Wine ended with code $?" >&2; exit 1; }

# "<ref>\t<text>" per text cell of a one-sheet workbook: inline strings, or
# indexes into the shared strings when the writer kept them.
unescape() { sed 's/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&apos;/'"'"'/g; s/&amp;/\&/g'; }
cells() {
  local book=$1
  : >"$work/strings"
  if unzip -l "$book" | grep -q 'xl/sharedStrings.xml'; then
    unzip -p "$book" xl/sharedStrings.xml | tr -d '\n' | sed 's#</si>#\n#g' \
      | sed -n 's#.*<t[^>]*>\(.*\)</t>.*#\1#p' >"$work/strings"
  fi
  unzip -p "$book" xl/worksheets/sheet1.xml | tr -d '\n' | sed 's#</c>#\n#g' | while IFS= read -r cell; do
    ref=$(printf '%s' "$cell" | sed -n 's#.*<c r="\([A-Z]*[0-9]*\)".*#\1#p')
    [ -n "$ref" ] || continue
    case $cell in
      *'t="inlineStr"'*) text=$(printf '%s' "$cell" | sed -n 's#.*<t[^>]*>\(.*\)</t>.*#\1#p') ;;
      *'t="s"'*) index=$(printf '%s' "$cell" | sed -n 's#.*<v>\([0-9]*\)</v>.*#\1#p')
                 text=$(sed -n "$((index + 1))p" "$work/strings") ;;
      *) text="<not a text cell>" ;;
    esac
    printf '%s\t%s\n' "$ref" "$(printf '%s' "$text" | unescape)"
  done
}

status=0
expect() {
  local book=$1 ref=$2 want=$3 got
  got=$(awk -F '\t' -v r="$ref" '$1 == r { print $2 }' "$work/$book.cells")
  if [ "$got" != "$want" ]; then
    echo "FAIL $book $ref: '$got', expected '$want'" >&2
    status=1
  fi
}

for book in console_en inventory_pt; do
  [ -s "$work/$book.xlsx" ] || { echo "FAIL: no $book.xlsx was written" >&2; exit 1; }
  unzip -tq "$work/$book.xlsx" >/dev/null || { echo "FAIL: $book.xlsx is not a sound zip" >&2; exit 1; }
  cells "$work/$book.xlsx" >"$work/$book.cells"
done

expect console_en A1 "Velmora"
expect console_en B1 "AI Diagnostics"
expect console_en A2 "Generated at"
expect console_en A4 "Line"
expect console_en A5 "[12:00:01] Velmora ready."
expect console_en A7 "=SUM(A1:A2) stays text"
expect console_en A11 "TIP: lower the resolution scale."
if unzip -p "$work/console_en.xlsx" xl/worksheets/sheet1.xml | grep -q '<f>'; then
  echo "FAIL console_en: a cell became a formula" >&2; status=1
fi
unzip -p "$work/console_en.xlsx" xl/workbook.xml | grep -q '<sheet name="AI Diagnostics"' \
  || { echo "FAIL console_en: the sheet is not named AI Diagnostics" >&2; status=1; }

expect inventory_pt A1 "Velmora"
expect inventory_pt B1 "Meu sistema"
expect inventory_pt A3 "Este PC"
expect inventory_pt B3 "GAMER-PC"
expect inventory_pt B4 "ASUS · ROG Strix G15"
expect inventory_pt A9 "Campo"
expect inventory_pt B12 "8 / 16"
expect inventory_pt A16 "Memória instalada (Dual-channel)"

[ $status -eq 0 ] && echo "ok: both workbooks written under Wine read back with the expected cells"
exit $status
