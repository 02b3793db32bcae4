#!/bin/sh
# Checks the Windows program as a tournament receives it: a 64-bit console program, under the
# 8 MB size limit, importing no DLL beyond the two that every Windows has. Prints the figures.
set -eu
exe="$1"
objdump=x86_64-w64-mingw32-objdump
size=$(wc -c < "$exe")
headers=$($objdump -p "$exe")
dlls=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ')
echo "size: $size bytes; imports: $dlls"
status=0
printf '%s\n' "$headers" | grep -q '^Magic[[:space:]]*020b' || { echo "not a 64-bit program"; status=1; }
printf '%s\n' "$headers" | grep -q 'Subsystem[[:space:]]*00000003' || { echo "not a console program"; status=1; }
[ "$size" -lt 8000000 ] || { echo "over the 8 MB limit"; status=1; }
for dll in $dlls; do
  case "$dll" in
    KERNEL32.dll | msvcrt.dll) ;;
    *) echo "imports $dll"; status=1 ;;
  esac
done
exit $status
