#!/usr/bin/env bash
# Fails on an include that points the wrong way between the layers:
#   app -> handlers -> form -> widgets -> core        (each may include only those to its right)
# Handlers never include one another, only their own header. The virtual board and the layers
# know nothing of each other. core/ includes nothing of Qt Gui or Qt Widgets. Linking alone
# catches most of this, but not a header-only include, which is what this is for.
# Usage: scripts/check-layers.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

rank() {
    case "$1" in
    core) echo 0 ;; widgets) echo 1 ;; form) echo 2 ;; handlers) echo 3 ;; app) echo 4 ;;
    *) echo -1 ;;
    esac
}

qt_headers=$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
failures=0
fail() {
    echo "check-layers: $1"
    failures=$((failures + 1))
}

# The layer a folder's files may include up to; tests of the handlers go through the
# composition root, the fuzzers take core alone.
allowed_rank() {
    case "$1" in
    core | widgets | form | handlers | app) rank "$1" ;;
    tests/handlers) rank app ;;
    tests/*) rank "${1#tests/}" ;;
    fuzz) rank core ;;
    *) echo 99 ;;
    esac
}

while IFS= read -r file; do
    dir=$(dirname "$file")
    case "$dir" in
    tests/support | bench) continue ;;
    esac
    limit=$(allowed_rank "$dir")
    while IFS= read -r line; do
        target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"$line")
        [ -n "$target" ] || continue
        folder=${target%%/*}
        [ "$folder" != "$target" ] || continue # a header beside the file, or a generated one
        if [ "$folder" = board ]; then
            case "$dir" in
            board | tests/board) ;;
            *) fail "$file includes $target: the virtual board stays apart from the terminal" ;;
            esac
            continue
        fi
        r=$(rank "$folder")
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
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file")

    if [ "$dir" = core ] || [ "$dir" = fuzz ] || [ "$dir" = tests/core ]; then
        while IFS= read -r header; do
            for module in QtGui QtWidgets; do
                [ -e "$qt_headers/$module/$header" ] &&
                    fail "$file includes <$header> of $module: core draws nothing"
            done
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\(Q[A-Za-z]*\)>.*/\1/p' "$file")
    fi
done < <(git ls-files '*.h' '*.cpp' '*.h.in')

if [ "$failures" -ne 0 ]; then
    echo "check-layers: $failures include(s) point the wrong way"
    exit 1
fi
echo "check-layers: every include points down"
