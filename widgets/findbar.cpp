/*
 * Runs a text search from a small bar and reports how it went. Buttons and keys lead to find(),
 * which asks the owner's callbacks for the text and the starting place and hands a query to
 * m_search. Its progress and finished signals come back here, to become a status text or the
 * found() signal. The owner has to set a snapshot callback first, as find() does nothing without
 * one.
 */
#include "widgets/findbar.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

#include <algorithm>

namespace ostrel {

namespace {

constexpr int kSpacingPx = 2;
// What a line edit keeps between its frame's inside and its text, at each side.
constexpr int kLineEditMarginPx = 2;

} // namespace

// The controls are created in the order Tab visits them, which Qt takes from the order of creation
// unless told otherwise.
FindBar::FindBar(QWidget *parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
    , m_previous(new QToolButton(this))
    , m_next(new QToolButton(this))
    , m_matchCase(new QCheckBox(QStringLiteral("区分大小写"), this))
    , m_status(new QLabel(this))
    , m_close(new QToolButton(this))
{
    setObjectName(QStringLiteral("findBar"));
    m_field->setObjectName(QStringLiteral("findText"));
    m_field->setPlaceholderText(QStringLiteral("查找"));
    // Lets the bar see the field's keys before the line edit handles them.
    m_field->installEventFilter(this);
    m_previous->setObjectName(QStringLiteral("findPrevious"));
    m_previous->setText(QStringLiteral("上一个"));
    m_previous->setToolTip(QStringLiteral("上一个 (Shift+Enter, Shift+F3)"));
    m_next->setObjectName(QStringLiteral("findNext"));
    m_next->setText(QStringLiteral("下一个"));
    m_next->setToolTip(QStringLiteral("下一个 (Enter, F3)"));
    m_matchCase->setObjectName(QStringLiteral("findMatchCase"));
    m_status->setObjectName(QStringLiteral("findStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->hide();
    m_close->setObjectName(QStringLiteral("findClose"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setToolTip(QStringLiteral("关闭 (Esc)"));
    m_close->setAutoRaise(true);
    layOut();
    connectControls();
}

// The receive box is narrow: the text and what the bar says of it take a row of their own, the
// buttons the row below.
void FindBar::layOut()
{
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(kSpacingPx);
    auto *text = new QHBoxLayout;
    text->setSpacing(kSpacingPx);
    // The field takes the spare width and gives some up while a status shows beside it.
    text->addWidget(m_field, 1);
    text->addWidget(m_status);
    text->addWidget(m_close);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(kSpacingPx);
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    buttons->addWidget(m_matchCase);
    buttons->addStretch(1);
    rows->addLayout(text);
    rows->addLayout(buttons);
    updateFieldWidth();
}

// Room for kFieldMinimumCharacters of the field's font, inside its frame and margins. A digit
// stands for a character: what is searched is mostly Latin text and numbers, and the average
// width of a CJK font counts its wide characters.
void FindBar::updateFieldWidth()
{
    QStyleOptionFrame option;
    option.initFrom(m_field);
    const int frame =
        m_field->width()
        - m_field->style()->subElementRect(QStyle::SE_LineEditContents, &option, m_field).width();
    const QFontMetrics metrics = m_field->fontMetrics();
    // With a digit 7 px wide this is 140 px for 20 characters and 4 px for the two margins, plus
    // the frame.
    m_field->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('0')) * kFieldMinimumCharacters
                             + frame + 2 * kLineEditMarginPx);
}

void FindBar::connectControls()
{
    connect(m_previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(m_next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(m_close, &QToolButton::clicked, this, &FindBar::dismiss);
    // What was said no longer holds for another text or another case.
    connect(m_field, &QLineEdit::textEdited, this, [this] { setStatus({}, false); });
    connect(m_matchCase, &QCheckBox::toggled, this, [this] { setStatus({}, false); });
    connect(&m_search, &TextSearch::finished, this, &FindBar::onFinished);
    connect(&m_search, &TextSearch::progress, this, [this](qint64 done, qint64 total) {
        // 50 of 200 gives 25. The top is 99, so the bar never claims 100% while the result is
        // still to come, and an unknown or empty total shows 0.
        const qint64 percent = total > 0 ? std::clamp<qint64>(done * 100 / total, 0, 99) : 0;
        setStatus(QStringLiteral("正在查找… %1%").arg(percent), false);
    });
}

QString FindBar::status() const
{
    return m_status->text();
}

void FindBar::open(const QString &selection)
{
    const bool oneLine =
        !selection.contains(QLatin1Char('\n')) && !selection.contains(QLatin1Char('\r'));
    // The length is counted in UTF-16 units: 200 are still accepted, 201 are not. A selection
    // turned down leaves the field with its earlier text, ready to be searched again.
    if (!selection.isEmpty() && selection.size() <= kSuggestionUnits && oneLine) {
        m_field->setText(selection);
        // setText() doesn't emit textEdited, so the handler that clears the status on typing
        // doesn't run here.
        setStatus({}, false);
    }
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void FindBar::dismiss()
{
    m_search.cancel();
    setStatus({}, false);
    hide();
    // Emitted last, so a receiver finds the search cancelled and the bar already hidden.
    emit closed();
}

void FindBar::escape()
{
    if (!m_search.isRunning()) {
        dismiss();
        return;
    }
    // Only the search ends here; the bar stays open with its text, and the progress message is
    // removed.
    m_search.cancel();
    setStatus({}, false);
}

void FindBar::findNext()
{
    find(false);
}

void FindBar::findPrevious()
{
    find(true);
}

void FindBar::find(bool backward)
{
    // Returns before anything is touched, so the status and a search under way stay as they are.
    if (m_field->text().isEmpty() || !m_snapshot)
        return;
    // With a selection of [10, 14) a forward search starts from 14 and a backward one from 10, so
    // repeated searches move on from a match the owner has selected. Without an origin callback
    // both start from 0.
    const auto [start, end] = m_origin ? m_origin() : std::pair<qint64, qint64>(0, 0);
    SearchQuery query;
    query.text = m_field->text();
    query.matchCase = m_matchCase->isChecked();
    query.backward = backward;
    query.from = backward ? start : end;
    // Cleared before start(), so that nothing the new search reports can be wiped by it.
    setStatus({}, false);
    m_search.start(m_snapshot(), query);
}

void FindBar::onFinished(const SearchResult &result)
{
    switch (result.status) {
    case SearchResult::Found:
        // Removes any progress text before the owner hears of the match.
        setStatus({}, false);
        emit found(result.start, result.length);
        break;
    case SearchResult::NotFound:
        setStatus(QStringLiteral("未找到"), true);
        break;
    case SearchResult::ReadFailed:
        setStatus(QStringLiteral("部分历史无法读取"), true);
        break;
    // A cancelled search is no failure: it leaves no message, only clears its progress.
    case SearchResult::Cancelled:
        setStatus({}, false);
        break;
    }
}

// The one place that changes the status label. An empty text hides it, giving its room to the
// field, and an empty style sheet takes the red of an earlier failure off again.
void FindBar::setStatus(const QString &text, bool failure)
{
    m_status->setText(text);
    m_status->setStyleSheet(failure ? QStringLiteral("color: #c00000;") : QString());
    m_status->setVisible(!text.isEmpty());
}

void FindBar::changeEvent(QEvent *event)
{
    // The field's minimum width was computed from the font and the style, so it is worked out anew
    // when either changes.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateFieldWidth();
    QWidget::changeEvent(event);
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps a handled key from the line edit, and from travelling on to
    // keyPressEvent(), where it would act a second time.
    if (watched == m_field && event->type() == QEvent::KeyPress
        && handleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

// Gets the keys that the focused button or check box ignored, so the shortcuts work there as well
// as in the field.
void FindBar::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

// Returns whether the key was one of the bar's own. Shift picks the direction, so Shift+F3 is
// find(true); other modifiers are not looked at, so Ctrl+Enter searches forward too.
bool FindBar::handleKey(QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3:
        find(shift);
        return true;
    case Qt::Key_Escape:
        escape();
        return true;
    default:
        return false;
    }
}

} // namespace ostrel
