#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel {

// The texts sent by hand this run, stepped through newest first as a shell steps through its
// history, with the text being edited kept to come back after the newest.
class SendRecall
{
public:
    static constexpr qsizetype kMaxEntries = 100;
    // Beside the count, a bound on what the entries hold together, in UTF-16 units: a hundred
    // full send boxes would otherwise keep a hundred megabytes.
    static constexpr qsizetype kMaxTotalUnits = 4 * 1024 * 1024;

    // Where one view of the entries stands, so that two lines sharing them step on their own
    // and never get each other's edited text. Any send starts each afresh from the newest.
    struct Cursor
    {
        qint64 position = 0; // entries ever dropped plus the shown one's index
        qint64 adds = 0;     // the sends it has seen
        QString editing;
    };

    // Keeps text as the newest entry, unless it is empty or the newest already; the next step
    // back starts again from the newest.
    void add(const QString &text);
    // One entry older; the first step back keeps `editing` to come back to. Nothing before the
    // oldest.
    std::optional<QString> older(const QString &editing) { return older(m_cursor, editing); }
    std::optional<QString> older(Cursor &cursor, const QString &editing);
    // One entry newer, and after the newest the text that was being edited. Nothing beyond it.
    std::optional<QString> newer() { return newer(m_cursor); }
    std::optional<QString> newer(Cursor &cursor);

    qsizetype size() const { return m_entries.size(); }

private:
    // The shown entry's index, size() while the edited text is; from the newest again if a
    // send came since the cursor last stepped.
    qsizetype indexOf(Cursor &cursor) const;

    QStringList m_entries; // oldest first
    qsizetype m_totalUnits = 0;
    qint64 m_dropped = 0;
    qint64 m_adds = 0;
    Cursor m_cursor;
};

} // namespace ostrel
