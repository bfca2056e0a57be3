#include "widgets/findbar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace ostrel {

namespace {

constexpr int kFieldMinimumCharacters = 6;
constexpr int kSpacingPx = 2;
constexpr int kStatusMarginPx = 4;

} // namespace

FindBar::FindBar(QWidget *parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
    , m_previous(new QToolButton(this))
    , m_next(new QToolButton(this))
    , m_matchCase(new QCheckBox(QStringLiteral("区分大小写"), this))
    , m_status(new QLabel(m_field))
    , m_close(new QToolButton(this))
{
    setObjectName(QStringLiteral("findBar"));
    m_field->setObjectName(QStringLiteral("findText"));
    m_field->setPlaceholderText(QStringLiteral("查找"));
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
    m_close->setObjectName(QStringLiteral("findClose"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setToolTip(QStringLiteral("关闭 (Esc)"));
    m_close->setAutoRaise(true);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(m_field, 1);
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addWidget(m_matchCase);
    row->addWidget(m_close);
    // The receive box can be narrow: the field keeps room for a few characters, and what the bar
    // says sits at its right end rather than taking a place in the row.
    m_field->setMinimumWidth(m_field->fontMetrics().averageCharWidth() * kFieldMinimumCharacters);
    row->setSpacing(kSpacingPx);
    m_status->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(m_previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(m_next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(m_close, &QToolButton::clicked, this, &FindBar::dismiss);
    // What was said no longer holds for another text or another case.
    connect(m_field, &QLineEdit::textEdited, this, [this] { setStatus({}, false); });
    connect(m_matchCase, &QCheckBox::toggled, this, [this] { setStatus({}, false); });
    connect(&m_search, &TextSearch::finished, this, &FindBar::onFinished);
    connect(&m_search, &TextSearch::progress, this, [this](qint64 done, qint64 total) {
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
    if (!selection.isEmpty() && selection.size() <= kSuggestionUnits && oneLine) {
        m_field->setText(selection);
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
    emit closed();
}

void FindBar::escape()
{
    if (!m_search.isRunning()) {
        dismiss();
        return;
    }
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
    if (m_field->text().isEmpty() || !m_snapshot)
        return;
    const auto [start, end] = m_origin ? m_origin() : std::pair<qint64, qint64>(0, 0);
    SearchQuery query;
    query.text = m_field->text();
    query.matchCase = m_matchCase->isChecked();
    query.backward = backward;
    query.from = backward ? start : end;
    setStatus({}, false);
    m_search.start(m_snapshot(), query);
}

void FindBar::onFinished(const SearchResult &result)
{
    switch (result.status) {
    case SearchResult::Found:
        setStatus({}, false);
        emit found(result.start, result.length);
        break;
    case SearchResult::NotFound:
        setStatus(QStringLiteral("未找到"), true);
        break;
    case SearchResult::ReadFailed:
        setStatus(QStringLiteral("部分历史无法读取"), true);
        break;
    case SearchResult::Cancelled:
        setStatus({}, false);
        break;
    }
}

void FindBar::setStatus(const QString &text, bool failure)
{
    m_status->setText(text);
    m_status->setStyleSheet(failure ? QStringLiteral("color: #c00000;") : QString());
    placeStatus();
}

// At the field's right end, the field's own text kept clear of it.
void FindBar::placeStatus()
{
    m_status->adjustSize();
    const bool shown = !m_status->text().isEmpty();
    m_status->setVisible(shown);
    const int room = shown ? m_status->width() + 2 * kStatusMarginPx : 0;
    m_field->setTextMargins(0, 0, room, 0);
    m_status->move(m_field->width() - m_status->width() - kStatusMarginPx,
                   (m_field->height() - m_status->height()) / 2);
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::Resize)
        placeStatus();
    if (watched == m_field && event->type() == QEvent::KeyPress
        && handleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void FindBar::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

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
