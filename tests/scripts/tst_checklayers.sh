#!/usr/bin/env bash
# The layer check must fail where it should, in subfolders too: each case adds one wrong-way
# include to a copy of the tracked tree and expects scripts/check-layers.sh to refuse it; the tree
# as it is must pass.
# Usage: tests/scripts/tst_checklayers.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One copy of the tracked tree, committed, so that each case's include can be taken back.
tree=$work/tree
mkdir -p "$tree"
(cd "$root" && git ls-files -z | xargs -0 cp --parents -t "$tree")
git -C "$tree" init -q
git -C "$tree" add -A
git -C "$tree" -c user.name=check -c user.email=check@example.invalid commit -q -m tree

passed=0
failed=0
check() { # name expected(pass|fail) file line
    local name=$1 expected=$2 file=$3 line=$4 rc=0
    [ -z "$file" ] || printf '%s\n' "$line" >>"$tree/$file"
    bash "$root/scripts/check-layers.sh" "$tree" >"$work/out" 2>&1 || rc=$?
    git -C "$tree" checkout -q -- .
    if { [ "$expected" = pass ] && [ "$rc" -eq 0 ]; } || { [ "$expected" = fail ] && [ "$rc" -ne 0 ]; }; then
        echo "PASS   : $name"
        passed=$((passed + 1))
    else
        echo "FAIL!  : $name: expected the check to $expected, it exited $rc"
        sed 's/^/    /' "$work/out"
        failed=$((failed + 1))
    fi
}

check "the tree as it is" pass "" ""
check "core subfolder includes a widget" fail core/port/gatherpace.cpp '#include "widgets/receive/receivebox.h"'
check "core subfolder includes Qt Widgets" fail core/port/gatherpace.cpp '#include <QWidget>'
check "core subfolder includes Qt Gui" fail core/history/receivestore.h '#include <QImage>'
check "widgets subfolder includes the form" fail widgets/plot/plotview.cpp '#include "form/form1.h"'
check "core test subfolder includes a widget" fail tests/core/port/tst_gatherpace.cpp '#include "widgets/findbar.h"'
check "an arrow runs back between two core folders" fail core/text/digits.cpp '#include "core/port/comm1.h"'
check "an arrow runs back between a folder and the core's root" fail core/texts.cpp '#include "core/port/comm1.h"'
check "a widgets folder includes one of its own layer one way" pass widgets/receive/receivekeys.cpp '#include "widgets/findbar.h"'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
