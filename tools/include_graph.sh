#!/bin/sh
# Prints the folder -> folder include arrows of the engine's sources, one "from -> to" a line,
# then every circle: between folders, and between the files of one folder. Files directly in
# the source root count as a folder of their own name (types.h is "types"). Exit status 1 when
# there is a circle.
#   tools/include_graph.sh [SOURCE_ROOT]    (default: src next to this script)
set -eu
root=${1:-$(dirname "$0")/../src}
cd "$root"

# "file included-file" for every quoted include that names a file of the tree.
edges=$(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort | while read -r file; do
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" |
    while read -r included; do
      [ -f "$included" ] && echo "$file $included"
    done
done)

folder_of() { awk '{ for (i = 1; i <= NF; i++) { f = $i; sub(/\/.*/, "", f); sub(/\..*/, "", f); $i = f } print }'; }

arrows=$(echo "$edges" | folder_of | awk '$1 != $2' | sort -u)
echo "$arrows" | awk 'NF { print $1 " -> " $2 }'

status=0
# tsort names the members of each loop it meets after a line of its own; one loop a line.
loops() {
  tsort 2>&1 >/dev/null | awk '/input contains a loop/ { if (loop != "") print loop; loop = ""; next }
    { sub(/^tsort: /, ""); loop = loop == "" ? $0 : loop " " $0 } END { if (loop != "") print loop }'
}
folder_loop=$(echo "$arrows" | loops)
if [ -n "$folder_loop" ]; then
  echo "$folder_loop" | sed 's/^/circle between folders: /'
  status=1
fi
for folder in $(echo "$edges" | folder_of | awk '$1 == $2 { print $1 }' | sort -u); do
  file_loop=$(echo "$edges" | awk -v f="$folder" '{ a = $1; b = $2; sub(/\/.*/, "", a); sub(/\/.*/, "", b) } a == f && b == f' | loops)
  if [ -n "$file_loop" ]; then
    echo "$file_loop" | sed "s|^|circle within $folder: |"
    status=1
  fi
done
[ "$status" = 0 ] && echo "no circles"
exit "$status"
