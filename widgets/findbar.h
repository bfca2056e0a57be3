#pragma once

#include "core/search/textsearch.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace ostrel {

// The find bar at the foot of the receive box: a text to find, 上一个 / 下一个 (also Shift+Enter /
// Enter and Shift+F3 / F3), 区分大小写, and Esc to stop a long search or else close the bar. It
// searches a snapshot on a thread of its own and says inline when there is no match.
class FindBar : public QWidget
{
    Q_OBJECT
public:
    // A selection up to this long, on one line, is offered as the text to find on opening.
    static constexpr qint64 kSuggestionUnits = 200;
    // The field shows at least this many characters of its font, whatever the scale.
    static constexpr int kFieldMinimumCharacters = 20;

    explicit FindBar(QWidget *parent = nullptr);

    // The text to search, as it is at the moment of asking: taken at each search.
    using Snapshot = std::function<std::shared_ptr<const TextSource>()>;
    void setSnapshot(Snapshot snapshot) { m_snapshot = std::move(snapshot); }
    // The selection or the caret, as [start, end): forward searches go from its end, backward
    // ones from its start.
    using Origin = std::function<std::pair<qint64, qint64>()>;
    void setOrigin(Origin origin) { m_origin = std::move(origin); }

    QLineEdit *field() const { return m_field; }
    bool isSearching() const { return m_search.isRunning(); }
    // What the bar says beside the field: empty, 未找到, or the progress of a long search.
    QString status() const;

public slots:
    // Shows the bar with the field focused and its text selected, for typing over; a selection
    // short and on one line becomes the text. dismiss() stops a search and hides it; escape()
    // stops a long search first and hides the bar the next time.
    void open(const QString &selection = QString());
    void dismiss();
    void escape();
    void findNext();
    void findPrevious();

signals:
    // A match to select and scroll into view.
    void found(qint64 start, qint64 length);
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void find(bool backward);
    bool handleKey(QKeyEvent *event);
    void onFinished(const SearchResult &result);
    void setStatus(const QString &text, bool failure);
    void layOut();
    void updateFieldWidth();
    void connectControls();

    QLineEdit *m_field = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QLabel *m_status = nullptr;
    QToolButton *m_close = nullptr;
    TextSearch m_search;
    Snapshot m_snapshot;
    Origin m_origin;
};

} // namespace ostrel
