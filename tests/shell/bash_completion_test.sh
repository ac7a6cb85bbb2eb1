#!/usr/bin/env bash
# The programs' bash completion in a real bash with bash-completion loaded: each command line of
# the table is completed as bash would complete it, with the programs of the build on the PATH
# and a scratch folder as the working folder, and the candidates compared.
# Usage: bash_completion_test.sh COMPLETION_FILE PROGRAMS_DIR
set -euo pipefail

completion=$(realpath "$1") programs=$(realpath "$2")
bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -r $bash_completion ]]; then
    echo "skipped: bash-completion is not installed (scripts/install-deps brings it)"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/lab.xml" "$scratch/notes.txt" "$scratch/points.csv" "$scratch/sweep.lua"
mkdir "$scratch/old"

# The candidates for a command line with the cursor at its end, sorted, on one line. The line
# is split into words as bash splits it for completion, "=" a word of its own.
complete_line() {
    env PATH="$programs:$PATH" bash --norc --noprofile -c '
        source "$1"
        source "$2"
        cd "$3"
        COMP_LINE=$4
        COMP_POINT=${#COMP_LINE}
        read -ra COMP_WORDS <<< "${COMP_LINE//=/ = }"
        [[ $COMP_LINE != *" " ]] || COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        # The function bash-completion would call for the program.
        function=$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
        [[ -n $function ]] || { echo "no completion for ${COMP_WORDS[0]}"; exit; }
        "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "
    ' _ "$bash_completion" "$completion" "$scratch" "$1"
}

failures=0
while IFS='|' read -r line expected; do
    [[ -n $line ]] || continue
    got=$(complete_line "$line" 2>&1)
    if [[ $got != "$expected" ]]; then
        echo "FAIL: '$line' completes to '$got', not '$expected'" >&2
        failures=$((failures + 1))
    fi
done << 'CASES'
korvan-run --lo|--log --log-level
korvan-run --log-level |debug error info warning
korvan-run --log-level d|debug
korvan-run --log-level=w|warning
korvan-serve --li|--list --listen
korvan-sim --|--generator --help --idle-timeout --log --log-level --multimeter --version --vxi11
korvan-serve --vxi11-port |
korvan --log|--log --log-level
korvan --sc|--script-memory
korvan-run --config |lab.xml old
korvan-run --config=l|lab.xml
korvan-run --config n|notes.txt
korvan-serve --config |lab.xml old
korvan-run --plot |old points.csv
korvan-run |old sweep.lua
korvan-run --simulate s|sweep.lua
korvan-serve --listen |
korvan-sim |
CASES

[[ $failures -eq 0 ]] || { echo "$failures case(s) failed" >&2; exit 1; }
echo "completion OK"
