#!/usr/bin/env bash
# zarvik -p on a terminal that shows standard output and standard error
# both, as an operator runs it: the run goes through a pty (script), its bytes
# are cut after progress updates and shown in a tmux pane of the same width.
# After each update the cursor stands right behind the dots, with nothing
# but dots before it on its row and the progress text after it; the rows
# above are as the finished run shows them; the finished screen is the one
# without the progress line, with each phase's end line below its closing word.
# Usage: progress_screen_test.sh ZARVIK_SIM MKBIT
set -euo pipefail
zarvik=$1 mkbit=$2
width=30 height=60  # narrow enough that every phase's dots wrap
work=$(mktemp -d)
socket=progress-screen-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$mkbit" "$work/design.bit" 2500000 5 >/dev/null

# The run's bytes on the terminal, without script's first and last lines.
record() {  # name progress
  rm -rf "$work/sim" && mkdir "$work/sim"
  script -q -e -c "stty cols $width rows $height; QUENDROLVAST_SIM=$work/sim QUENDROLVAST_PROGRESS=$2 $zarvik -p $work/design.bit" \
    "$work/$1.raw" >/dev/null || fail "zarvik -p failed (QUENDROLVAST_PROGRESS=$2)"
  sed '1d;$d' "$work/$1.raw" >"$work/$1"
}

# The screen after the first n bytes: rows as shown ($work/screen), wrapped
# rows joined, trailing blanks and empty rows cut ($work/joined), and the cursor ($cursor_x, $cursor_y).
show() {  # file n
  head -c "$2" "$1" >"$work/cut"
  tmux -L "$socket" new-session -d -x "$width" -y "$height" -s show \
    "stty -opost; cat $work/cut; tmux -L $socket wait-for -S shown; sleep 60"
  tmux -L "$socket" wait-for shown
  tmux -L "$socket" capture-pane -p -t show >"$work/screen"
  tmux -L "$socket" capture-pane -p -J -t show | sed 's/ *$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$work/joined"
  read -r cursor_x cursor_y < <(tmux -L "$socket" display -p -t show '#{cursor_x} #{cursor_y}')
  tmux -L "$socket" kill-session -t show
}

record plain 0
record shared 1
[[ "$(grep -c $'\x1b' "$work/plain" || true)" == 0 ]] || fail "QUENDROLVAST_PROGRESS=0 drew a progress line"

show "$work/shared" "$(stat -c %s "$work/shared")"
cp "$work/screen" "$work/final"
grep -Eq '^zarvik: program: [0-9]+ bytes in [0-9.]+ s, [0-9.]+ KiB/s$' "$work/joined" || fail "no end line for programming"
[[ "$(grep -Ec '^zarvik: (erase|program|verify): ' "$work/joined")" == 3 ]] || fail "not one end line per phase"
grep -Ev '^zarvik: (erase|program|verify): ' "$work/joined" >"$work/without_end_lines"
show "$work/plain" "$(stat -c %s "$work/plain")"
diff "$work/joined" "$work/without_end_lines" || fail "the finished screen differs from the run without progress"

# Every 8th update, and the last.
mapfile -t updates < <(grep -abo $'\x1b\[[0-9]*D' "$work/shared" | cut -d: -f1)
((${#updates[@]} > 40)) || fail "only ${#updates[@]} progress updates"
picked=()
for ((i = 0; i < ${#updates[@]}; i += 8)); do picked+=("${updates[i]}"); done
picked+=("${updates[-1]}")
for at in "${picked[@]}"; do
  n=$((at + $(tail -c +"$((at + 1))" "$work/shared" | grep -abo -m1 'D' | head -1 | cut -d: -f1) + 1))
  show "$work/shared" "$n"
  row=$(sed -n "$((cursor_y + 1))p" "$work/screen")
  before=${row:0:cursor_x} after=${row:cursor_x}
  [[ "$before" =~ ^\.*$ ]] || fail "after byte $n: '$before' before the cursor, not only dots"
  [[ -z "$after" || "$after" =~ ^\ [0-9]+%( |$) ]] || fail "after byte $n: '$after' behind the dots"
  ((${#row} < width)) || fail "after byte $n: the progress text reaches the last column: '$row'"
  head -n "$cursor_y" "$work/screen" | diff - <(head -n "$cursor_y" "$work/final") >/dev/null ||
    fail "after byte $n: the rows above the dots are not those of the finished run"
done
echo "progress screen: ${#picked[@]} updates looked at, ${#updates[@]} in all"
