# Sourced by test-windows.sh while the program runs at 100 % with text in its receive box: each
# dialog that the receive box's menu opens, opened 20 times from the menu, and the program still
# there after every one. A dialog run inside a menu's activation crashed under Wine when the menu
# was deleted under it.

menu_dialog_rounds=20

# The entry `ups` places from the menu's end (the keys skip separators), chosen with Return: the
# menu activates it as it does a click.
choose_from_menu() { # ups
    local x y i
    read -r x y <<<"$(control_center Text1)"
    xdotool mousemove --window "$window" "$x" "$y" click 3
    sleep 0.5
    # Off the menu, so that no entry is under the pointer and Up starts from the last one.
    xdotool mousemove --window "$window" "${park[@]}"
    sleep 0.2
    for ((i = 0; i < $1; i++)); do
        xdotool key Up
    done
    xdotool key Return
}
dialog_open() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
dialog_closed() { ! dialog_open "$1"; }
program_alive() { # what happened last
    if ! grep -qs 'Unhandled\|page fault' "$work/terminal.log" && find_window; then
        return 0
    fi
    fail "the program is gone after $1; Wine said:"
    grep -m 5 -A 3 'Unhandled\|page fault' "$work/terminal.log" | sed 's/^/     /'
    return 1
}
# Picks the entry, answers its file dialog with a path, and waits for the file to appear.
answer_file_dialog() { # ups title file
    choose_from_menu "$1"
    wait_for 100 dialog_open "$2" || { echo "no dialog \"$2\" opened"; return 1; }
    sleep 0.3
    # The suggested name is in the field, the caret before it.
    xdotool key End shift+Home BackSpace
    xdotool type --delay 20 "$(winpath "$3")"
    sleep 0.3
    import -window root "$work/dialog.png"
    xdotool key Return
    if ! wait_for 100 dialog_closed "$2"; then
        xdotool key Escape
        echo "the dialog \"$2\" did not take the path"
        return 1
    fi
    if ! wait_for 100 test -e "$3"; then
        cp "$work/dialog.png" "$build/windows-dialog-$2.png"
        echo "no file $3 after the dialog (the dialog as answered: $build/windows-dialog-$2.png;" \
            "files written meanwhile: $(find "$WINEPREFIX/drive_c/users" -newer "$work/terminal.log" -type f -name '*.txt' | tr '\n' ' '))"
        return 1
    fi
}

check_menu_dialogs() {
    local dir=$work/dialogs i why
    mkdir -p "$dir"
    # From the menu's end: 在新窗口中查看, 波形图…, 记录到文件…, 编码, 保存到文件….
    for ((i = 1; i <= menu_dialog_rounds; i++)); do
        why=$(answer_file_dialog 5 保存到文件 "$dir/save-$i.txt") || break
        wait_for 100 test -s "$dir/save-$i.txt" || { why="save $i stayed empty"; break; }
        program_alive "保存到文件… $i" || return
    done
    if [ "$i" -gt "$menu_dialog_rounds" ]; then
        pass "保存到文件… from the menu $menu_dialog_rounds times: each file saved, the program still there"
    else
        fail "保存到文件… from the menu, round $i: $why"
        program_alive "保存到文件… $i" || return
    fi
    # Each round starts the log through the dialog and stops it through the same entry.
    for ((i = 1; i <= menu_dialog_rounds; i++)); do
        why=$(answer_file_dialog 3 记录到文件 "$dir/log-$i.txt") || break
        program_alive "记录到文件… $i" || return
        choose_from_menu 3
        sleep 0.5
        dialog_closed 记录到文件 || { why="unchecking the log opened the dialog again"; xdotool key Escape; break; }
        program_alive "the log's stop $i" || return
    done
    if [ "$i" -gt "$menu_dialog_rounds" ]; then
        pass "记录到文件… from the menu $menu_dialog_rounds times, each log stopped again: the program still there"
    else
        fail "记录到文件… from the menu, round $i: $why"
        program_alive "记录到文件… $i" || return
    fi
}
