#!/bin/sh
# Test stand-in for a shipped tool program. It appends its arguments, each in
# brackets, as one line to $TEVRA_STANDIN_CONTROL/<name>.args; takes its exit
# status for run n from line n of <name>.status (the last line for later
# runs, 0 without the file); and, when that status is 0, copies files as
# <name>.outputs asks: lines of "argument number<TAB>source<TAB>suffix", the
# target being that argument followed by the suffix (number 0: the suffix
# alone is the target).
name=$(basename "$0")
control="$TEVRA_STANDIN_CONTROL"
record="$control/$name.args"
line=""
for argument in "$@"; do
  line="$line[$argument]"
done
printf '%s\n' "$line" >> "$record"
run=$(wc -l < "$record")
status=0
if [ -f "$control/$name.status" ]; then
  status=$(sed -n "${run}p" "$control/$name.status")
  [ -n "$status" ] || status=$(tail -n 1 "$control/$name.status")
fi
tab=$(printf '\t')
if [ "$status" = 0 ] && [ -f "$control/$name.outputs" ]; then
  while IFS="$tab" read -r index source suffix; do
    if [ "$index" = 0 ]; then
      target="$suffix"
    else
      eval "target=\"\${$index}\""
      target="$target$suffix"
    fi
    mkdir -p "$(dirname "$target")"
    cp "$source" "$target"
  done < "$control/$name.outputs"
fi
exit "$status"
