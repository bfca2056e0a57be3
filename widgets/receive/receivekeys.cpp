/*
 * Looks a key event up in a table that pairs each caret move with its plain and its selecting key,
 * row by row until one matches.
 */
#include "widgets/receive/receivekeys.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <array>

namespace ostrel {

namespace {

// Each key that moves the caret, and the key that moves it so while selecting.
struct KeySequences
{
    // Standard keys rather than fixed sequences: the table can be constexpr, and Qt looks up the
    // platform's bindings, of which one key may have several, at each match.
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    ReceiveCursor::Move kind;
};

// The size must follow the entries: one too many won't compile, while one too few leaves a
// zero-filled row that keyMove still tries.
constexpr std::array<KeySequences, 10> kKeyMoves{{
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, ReceiveCursor::Move::NextChar},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
     ReceiveCursor::Move::PreviousChar},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, ReceiveCursor::Move::NextRow},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine,
     ReceiveCursor::Move::PreviousRow},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, ReceiveCursor::Move::NextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage,
     ReceiveCursor::Move::PreviousPage},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine,
     ReceiveCursor::Move::RowStart},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, ReceiveCursor::Move::RowEnd},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
     ReceiveCursor::Move::DocumentStart},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
     ReceiveCursor::Move::DocumentEnd},
}};

} // namespace

std::optional<KeyMove> keyMove(const QKeyEvent &event)
{
    for (const KeySequences &key : kKeyMoves) {
        // The selecting key is tried first, so an event matching both counts as selecting. Where
        // Shift+Right is bound to SelectNextChar, it gives NextChar with select true.
        const bool select = event.matches(key.select);
        if (select || event.matches(key.move))
            return KeyMove{key.kind, select};
    }
    return std::nullopt;
}

} // namespace ostrel
