#!/usr/bin/env bash
# Checks the two manual pages: groff (and man, where it is installed) must render them without
# a single warning, and every console message of the programs must appear in each page's exit
# status list exactly as the programs print it, misspellings included.
# Usage: man_pages_test.sh SOURCE_DIR
set -u
src=${1:?usage: man_pages_test.sh SOURCE_DIR}
pages=("$src/man/zolt-spectral.1" "$src/man/zolt-classic.1")
failed=0
fail() { echo "FAIL: $*"; failed=1; }

if ! command -v groff >/dev/null; then
  echo "FAIL: groff is not installed, so the manual pages cannot be checked (apt-get install groff)"
  exit 1
fi

# The messages as the driver's printf formats hold them: from "Error(N):" up to the line
# break, with \" unescaped. %s is the file name (infile or outfile in the pages), %d is N.
mapfile -t messages < <(grep -ho 'Error([0-9]*):\([^"\\]\|\\"\)*' "$src"/core/*.cpp | sed 's/\\"/"/g' | sort -u)
if [ "${#messages[@]}" -ne 12 ]; then
  fail "found ${#messages[@]} distinct Error(N) messages in core/*.cpp, expected 12 (codes 1 to 12)"
fi

# Every page renders without a warning in groff and, where it is installed, in man.
checkRendering() {
  local page=$1 name device width warnings
  name=$(basename "$page")
  for device in ascii utf8; do
    warnings=$(LC_ALL=C groff -man -ww -z -T"$device" "$page" 2>&1)
    [ -z "$warnings" ] || fail "$name: groff -man -ww -T$device warns:"$'\n'"$warnings"
  done
  if command -v man >/dev/null; then
    for width in 60 80 132; do
      warnings=$(LC_ALL=C.UTF-8 MANWIDTH=$width MAN_KEEP_FORMATTING= man --warnings -l "$page" 2>&1 >/dev/null)
      [ -z "$warnings" ] || fail "$name: man --warnings -l (width $width) warns:"$'\n'"$warnings"
    done
  else
    echo "note: man is not installed; only groff was run"
  fi
}

for page in "${pages[@]}"; do
  [ -f "$page" ] || { fail "$page is missing"; continue; }
  name=$(basename "$page")
  checkRendering "$page"

  # Plain text, one message per line after its exit code.
  text=$(LC_ALL=C groff -man -Tutf8 -rLL=250n -P-cbou "$page" 2>/dev/null | sed 's/^ *\([0-9]\{1,2\}\) \{2,\}//')
  for message in "${messages[@]}" "(i)Done processing file!"; do
    found=0
    for fileName in infile outfile; do
      expected=${message//%s/$fileName}
      expected=${expected//%d/N}
      if grep -Fxq -- "$expected" <<<"$text"; then found=1; fi
    done
    [ "$found" -eq 1 ] || fail "$name: the message \"$message\" is not listed as the programs print it"
  done
  for code in 0 1 2 3 4 5 6 7 8 9 10 11 12; do
    grep -Eq "^ +$code +" < <(LC_ALL=C groff -man -Tutf8 -rLL=250n -P-cbou "$page" 2>/dev/null) ||
      fail "$name: exit status $code is not listed"
  done
done

# zolt's page: rendered the same way, every option the command line defines described, and
# its exit statuses listed.
page=$src/man/zolt.1
if [ ! -f "$page" ]; then
  fail "$page is missing"
else
  checkRendering "$page"
  text=$(LC_ALL=C groff -man -Tutf8 -rLL=250n -P-cbou "$page" 2>/dev/null)
  mapfile -t options < <(grep -E 'add_(option|flag)|set_version_flag' "$src/zolt/options.cpp" |
                           grep -o '"\(-[a-z],\)\?--[a-z-]*' | sed 's/^"//; s/^-[a-z],//' | sort -u)
  [ "${#options[@]}" -ge 15 ] || fail "found only ${#options[@]} options in zolt/options.cpp"
  for option in "${options[@]}"; do
    grep -Eq -- "(^|[ ,])$option( |,|$)" <<<"$text" || fail "zolt.1: the option $option is not described"
  done
  for code in 0 1 2 130; do
    grep -Eq "^ +$code( +|$)" <<<"$text" || fail "zolt.1: exit status $code is not listed"
  done
fi

[ "$failed" -eq 0 ] && echo "manual pages: rendered without warnings; all 12 messages and 13 exit codes listed; zolt's options and exit statuses listed"
exit "$failed"
