#!/usr/bin/env bash
# Fails on an include that points the wrong way between the layers:
#   app -> handlers -> form -> widgets -> core        (each may include only those to its right)
# A file's layer is its top-level folder, whatever subfolder of it the file sits in. Inside a
# layer, the folders by concern (core/port, core/history, widgets/receive, ...) may include one
# another only one way: an arrow that runs back between two of them is a failure too. Handlers
# never include one another, only their own header. The virtual board and the layers know nothing
# of each other. core/ includes nothing of Qt Gui or Qt Widgets. Linking alone catches most of
# this, but not a header-only include, which is what this is for.
# Usage: scripts/check-layers.sh [tree]   (default: this checkout; the tree's tracked files)
set -euo pipefail
root=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)
cd "$root"

declare -A ranks=([core]=0 [widgets]=1 [form]=2 [handlers]=3 [app]=4)
rank() { echo "${ranks[$1]:--1}"; }

qt_headers=$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
failures=0
fail() {
    echo "check-layers: $1"
    failures=$((failures + 1))
}

# The layer a file may include up to, from the folder it sits in; tests of the handlers go
# through the composition root, the fuzzers take core alone.
allowed_rank() {
    local top=${1%%/*}
    case "$top" in
    core | widgets | form | handlers | app) rank "$top" ;;
    tests)
        local tested=${1#tests/}
        tested=${tested%%/*}
        case "$tested" in
        handlers) rank app ;;
        *) rank "$tested" ;;
        esac
        ;;
    fuzz) rank core ;;
    *) echo 99 ;;
    esac
}

# The folder by concern inside a layer: core/port for core/port/comm1.cpp, the layer itself for a
# file at its root.
concern() {
    local dir=$1 top=${1%%/*} rest
    rest=${dir#"$top"}
    rest=${rest#/}
    echo "$top${rest:+/${rest%%/*}}"
}

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

while IFS= read -r file; do
    dir=$(dirname "$file")
    top=${dir%%/*}
    case "$dir" in
    tests/support | tests/support/* | bench) continue ;;
    esac
    limit=$(allowed_rank "$dir")
    while IFS= read -r line; do
        [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]] || continue
        target=${BASH_REMATCH[1]}
        folder=${target%%/*}
        [ "$folder" != "$target" ] || continue # a header beside the file, or a generated one
        if [ "$folder" = board ]; then
            case "$dir" in
            board | tests/board) ;;
            *) fail "$file includes $target: the virtual board stays apart from the terminal" ;;
            esac
            continue
        fi
        r=${ranks[$folder]:--1}
        [ "$r" -ge 0 ] || continue
        if [ "$dir" = board ] || [ "$dir" = tests/board ]; then
            fail "$file includes $target: the virtual board stays apart from the terminal"
        elif [ "$r" -gt "$limit" ]; then
            fail "$file includes $target: $folder/ is above $dir/"
        elif [ "$dir" = handlers ] && [ "$folder" = handlers ]; then
            own=$(basename "${file%.*}")
            [ "$target" = "handlers/$own.h" ] ||
                fail "$file includes $target: handlers never include one another"
        fi
        # An arrow between two folders by concern of the same layer, for the cycle check below.
        if [ "$folder" = "$top" ]; then
            from=$(concern "$dir")
            to=$(concern "$(dirname "$target")")
            [ "$from" = "$to" ] || echo "$from $to $file $target" >>"$edges"
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file")

    case "$dir" in
    core | core/* | fuzz | tests/core | tests/core/*)
        while IFS= read -r header; do
            for module in QtGui QtWidgets; do
                [ -e "$qt_headers/$module/$header" ] &&
                    fail "$file includes <$header> of $module: core draws nothing"
            done
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\(Q[A-Za-z]*\)>.*/\1/p' "$file")
        ;;
    esac
done < <(git ls-files '*.h' '*.cpp' '*.h.in')

# Folders by concern must form no loop. tsort names the folders on a loop; each arrow between
# two of them is printed with the include that makes it.
if [ -s "$edges" ]; then
    loop=$(cut -d' ' -f1,2 "$edges" | sort -u | tsort 2>&1 >/dev/null | sed -n 's/^tsort: //p' | grep -v 'input contains a loop' || true)
    if [ -n "$loop" ]; then
        while read -r from to file target; do
            grep -qxF "$from" <<<"$loop" && grep -qxF "$to" <<<"$loop" &&
                fail "$file includes $target: $from/ and $to/ include each other, an arrow runs back"
        done <"$edges"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "check-layers: $failures include(s) point the wrong way"
    exit 1
fi
echo "check-layers: every include points down"
