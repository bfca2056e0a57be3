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

    // Keeps text as the newest entry, unless it is empty or the newest already; the next step
    // back starts again from the newest.
    void add(const QString &text);
    // One entry older; the first step back keeps `editing` to come back to. Nothing before the
    // oldest.
    std::optional<QString> older(const QString &editing);
    // One entry newer, and after the newest the text that was being edited. Nothing beyond it.
    std::optional<QString> newer();

    qsizetype size() const { return m_entries.size(); }

private:
    QStringList m_entries; // oldest first
    qsizetype m_totalUnits = 0;
    // Which entry is shown; size() while the edited text is.
    qsizetype m_position = 0;
    QString m_editing;
};

} // namespace ostrel
