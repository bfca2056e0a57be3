/*
 * Shows a list of saved commands, sends them by button or function key, and lets the user edit,
 * reorder, export and import them. m_list holds the entries and the table is a picture of it: a
 * change goes to m_list first, then through changed(), which rebuilds the table, sets the current
 * row and emits entriesChanged. Sending leaves the panel as the sendRequested signal. File work
 * runs on worker threads through runOnWorker, and its results come back to exported and imported
 * on the panel's thread.
 */
#include "widgets/quicksendpanel.h"

#include "core/files/savetarget.h"
#include "core/texts.h"
#include "widgets/encodingmenu.h"
#include "widgets/quicksenddialog.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace ostrel {

namespace {

const QString kFileTypes = QStringLiteral("快捷发送列表 (*.json);;所有文件 (*)");
const QString kSuggestedName = QStringLiteral("快捷发送.json");
constexpr int kVisibleRows = 6;

// The order of the table's columns, which the header labels in the constructor have to follow.
// ColumnCount stays last, as it gives the model its width.
enum Column { NameColumn, TextColumn, ModeColumn, ColumnCount };

// Runs work on a thread of its own and hands what it returns to done on context's thread. The
// thread holds the work and its result, so a file that never answers keeps only them: nothing
// here waits for it, and a context gone meanwhile is simply not told.
template <typename Work, typename Done> void runOnWorker(QObject *context, Work work, Done done)
{
    // Shared by both lambdas, so it outlives whichever ends first. The worker writes it before
    // finished is emitted and done reads it afterwards, so no lock is needed. The type work
    // returns must be default-constructible.
    auto result = std::make_shared<decltype(work())>();
    QThread *thread = QThread::create([result, work = std::move(work)] { *result = work(); });
    // With context as the receiver, Qt queues the call to context's thread, and drops the
    // connection if context is destroyed first.
    QObject::connect(thread, &QThread::finished, context,
                     [result, done = std::move(done)] { done(*result); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

struct ExportResult
{
    bool ok = false;
    QString reason;
};

// An entry called R&D in the first row reads "F1  R&&D", which the button draws with a single &.
// The name is the last argument filled in, so a %1 inside it stays as it is. Rows past the
// function keys show the name alone.
QString caption(int index, const QuickSendEntry &entry)
{
    // An & in a name is shown, not taken for a mnemonic.
    QString name = entry.name;
    name.replace(u'&', QLatin1String("&&"));
    if (index < QuickSendPanel::kFunctionKeys)
        return QStringLiteral("F%1  %2").arg(index + 1).arg(name);
    return name;
}

// A hex entry shows no line end, even if one is stored with it, because its bytes are sent without
// one.
QString modeText(const QuickSendEntry &entry)
{
    return entry.hex ? texts::kSendLineHexCaption : lineEndName(entry.lineEnd);
}

QString documentsPath(const QString &name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(name);
}

} // namespace

// The encoding starts as a callable that answers System, so send works before setEncoding is
// called.
QuickSendPanel::QuickSendPanel(QWidget *parent)
    : QWidget(parent)
    , m_encoding([] { return TextEncoding::System; })
    , m_model(new QStandardItemModel(0, ColumnCount, this))
    , m_table(new QTableView(this))
    , m_reason(new QLabel(this))
{
    setObjectName(QStringLiteral("quickSendPanel"));
    m_table->setModel(m_model);
    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("名称"), QStringLiteral("内容"), texts::kSendLineLineEndTip});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(TextColumn, QHeaderView::Stretch);
    m_table->setMaximumHeight(m_table->horizontalHeader()->sizeHint().height()
                              + kVisibleRows * m_table->verticalHeader()->defaultSectionSize()
                              + 2 * m_table->frameWidth());
    // The table has this selection model only since setModel; connecting before that would miss
    // the changes of row.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &QuickSendPanel::updateButtons);
    m_reason->hide();

    // The buttons in a row over the list, so that the window can give the list as little height
    // as it has to spare.
    auto *buttons = new QHBoxLayout;
    m_add = addToolButton(QStringLiteral("添加…"), &QuickSendPanel::onAdd);
    m_edit = addToolButton(QStringLiteral("编辑…"), &QuickSendPanel::onEdit);
    m_remove = addToolButton(QStringLiteral("删除"), &QuickSendPanel::onRemove);
    m_up = addToolButton(QStringLiteral("上移"), &QuickSendPanel::onUp);
    m_down = addToolButton(QStringLiteral("下移"), &QuickSendPanel::onDown);
    m_export = addToolButton(QStringLiteral("导出…"), &QuickSendPanel::onExport);
    m_import = addToolButton(QStringLiteral("导入…"), &QuickSendPanel::onImport);
    for (QPushButton *button : {m_add, m_edit, m_remove, m_up, m_down, m_export, m_import})
        buttons->addWidget(button);
    buttons->addSpacing(fontMetrics().averageCharWidth() * 2);
    buttons->addWidget(m_reason, 1);
    buttons->addStretch(); // the buttons keep their width while no reason shows

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    layout->addWidget(m_table, 1);
    addFunctionKeys();
    updateButtons();
}

QuickSendPanel::~QuickSendPanel() = default;

QPushButton *QuickSendPanel::addToolButton(const QString &caption,
                                           void (QuickSendPanel::*clicked)())
{
    auto *button = new QPushButton(caption, this);
    connect(button, &QPushButton::clicked, this, clicked);
    return button;
}

// Each key is tied to a position, not to an entry: F1 sends whatever stands first now, so
// reordering the list also reassigns the keys. A key beyond the end of the list does nothing.
void QuickSendPanel::addFunctionKeys()
{
    for (int i = 0; i < kFunctionKeys; ++i) {
        // The window's, so the keys send from wherever the focus is in it; held down, a key
        // sends once.
        auto *shortcut = new QShortcut(QKeySequence(Qt::Key(Qt::Key_F1 + i)), this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, [this, i] {
            if (i < m_list.size())
                send(i);
        });
    }
}

// The function is called at each send, so a change of encoding takes effect without telling the
// panel. It must not be empty, as send calls it untested.
void QuickSendPanel::setEncoding(std::function<TextEncoding()> current)
{
    m_encoding = std::move(current);
}

void QuickSendPanel::setMessenger(Messenger *messenger)
{
    m_messenger = messenger;
}

// Replaces the whole list and selects its first row, or none if it is empty. When the list refuses
// the entries, the table stays as it was and no signal goes out.
bool QuickSendPanel::setEntries(const QList<QuickSendEntry> &entries)
{
    if (!m_list.assign(entries))
        return false;
    changed(entries.isEmpty() ? -1 : 0);
    return true;
}

// Gives -1 when no row is current, as an invalid index has row -1. The comparison matters between
// a change to m_list and rebuildTable, when the table may still have more rows than the list.
int QuickSendPanel::currentIndex() const
{
    const int row = m_table->currentIndex().row();
    return row < m_list.size() ? row : -1;
}

void QuickSendPanel::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_list.size())
        m_table->setCurrentIndex({});
    else
        m_table->setCurrentIndex(m_model->index(index, TextColumn));
}

QAbstractButton *QuickSendPanel::entryButton(int index) const
{
    if (index < 0 || index >= m_model->rowCount())
        return nullptr;
    return qobject_cast<QAbstractButton *>(m_table->indexWidget(m_model->index(index, NameColumn)));
}

// The one way out for buttons and function keys. The output is worked out from the entry and the
// encoding at this moment.
void QuickSendPanel::send(int index)
{
    if (index < 0 || index >= m_list.size())
        return;
    const std::optional<QuickSendOutput> output =
        quickSendOutput(m_list.entries().at(index), m_encoding());
    // An empty text with no line end has nothing to say.
    if (!output || output->bytes.isEmpty())
        return;
    // Clears the old reason before the signal, not after it, so that a receiver that calls
    // refuse() while handling the signal leaves its own reason showing.
    refuse({});
    emit sendRequested(output->bytes, output->counted);
}

void QuickSendPanel::refuse(const QString &reason)
{
    m_reason->setText(reason);
    m_reason->setVisible(!reason.isEmpty());
}

QString QuickSendPanel::reason() const
{
    return m_reason->text();
}

// Going through zero rows throws away the old items and buttons. All rows are made anew because a
// move or removal also changes the function key in the captions of other rows.
void QuickSendPanel::rebuildTable()
{
    m_model->setRowCount(0);
    m_model->setRowCount(m_list.size());
    for (int i = 0; i < m_list.size(); ++i)
        addRow(i);
    m_table->resizeColumnToContents(NameColumn);
}

void QuickSendPanel::addRow(int index)
{
    const QuickSendEntry &entry = m_list.entries().at(index);
    auto *button = new QPushButton(caption(index, entry));
    button->setToolTip(entry.name);
    connect(button, &QPushButton::clicked, this, [this, button] {
        // The row the button stands in now, whatever moved since it was made.
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (entryButton(row) == button) {
                setCurrentIndex(row);
                send(row);
                return;
            }
        }
    });
    // The row must already exist in the model, which rebuildTable sees to; the view then owns the
    // button and deletes it with the row.
    m_table->setIndexWidget(m_model->index(index, NameColumn), button);
    auto *text = new QStandardItem(entry.text);
    text->setToolTip(entry.text);
    m_model->setItem(index, TextColumn, text);
    m_model->setItem(index, ModeColumn, new QStandardItem(modeText(entry)));
}

// In a list of three, row 0 can go down but not up, and row 2 up but not down, as 2 + 1 < 3 fails.
// With no current row, edit, remove and both moves are off.
void QuickSendPanel::updateButtons()
{
    const int current = currentIndex();
    m_add->setEnabled(!m_list.isFull());
    m_add->setToolTip(m_list.isFull() ? texts::kQuickSendFullReason : QString());
    m_edit->setEnabled(current >= 0);
    m_remove->setEnabled(current >= 0);
    m_up->setEnabled(current > 0);
    m_down->setEnabled(current >= 0 && current + 1 < m_list.size());
}

// Call this after m_list has changed. The rows have to exist before one can be made current.
// updateButtons is called outright because the current row may stay the same, and then no
// currentRowChanged comes, though the list may have become full. Listeners to entriesChanged find
// the table complete.
void QuickSendPanel::changed(int current)
{
    rebuildTable();
    setCurrentIndex(current);
    updateButtons();
    emit entriesChanged();
}

// Returns nothing when the user cancels or when the panel was destroyed while the dialog was open.
// Callers can't tell which, so they must not touch a member after an empty result; onAdd and
// onEdit test it first for that reason.
std::optional<QuickSendEntry> QuickSendPanel::editEntry(const QuickSendEntry &entry, bool adding)
{
    if (m_editEntry)
        return m_editEntry(entry, adding);
    // The dialog goes with the panel if the panel goes while it is open; nothing of either is
    // touched after that.
    QPointer<QuickSendDialog> dialog = new QuickSendDialog(entry, adding, this);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return std::nullopt;
    // Read before the dialog is deleted, since the fields live in it.
    const QuickSendEntry chosen = dialog->entry();
    delete dialog;
    if (!accepted)
        return std::nullopt;
    return chosen;
}

void QuickSendPanel::onAdd()
{
    if (m_list.isFull())
        return;
    // The check for a full list above spares the user a pointless form; add() decides again
    // afterwards.
    const std::optional<QuickSendEntry> entry = editEntry({}, true);
    // The question runs an event loop, in which an import may have filled the list.
    if (entry && quickSendEntryRefusal(*entry).isEmpty() && m_list.add(*entry))
        changed(m_list.size() - 1);
}

// Keeps a copy of the entry as it was before the question. If an import leaves two entries while
// the third is being edited, the index test stops the edit; if another entry now stands at that
// index, the comparison does.
void QuickSendPanel::onEdit()
{
    const int index = currentIndex();
    if (index < 0)
        return;
    const QuickSendEntry before = m_list.entries().at(index);
    const std::optional<QuickSendEntry> entry = editEntry(before, false);
    if (!entry || !quickSendEntryRefusal(*entry).isEmpty())
        return;
    // An import meanwhile may have replaced the list: the edit then stands for nothing in it.
    if (index < m_list.size() && m_list.entries().at(index) == before
        && m_list.replace(index, *entry))
        changed(index);
}

void QuickSendPanel::onRemove()
{
    const int index = currentIndex();
    // The row that moves up into the gap becomes current. Removing the last of three gives min(2,
    // 1) = 1, the new last row; removing the sole entry gives -1, so no row is current.
    if (m_list.remove(index))
        changed(std::min(index, m_list.size() - 1));
}

// The current row follows the entry, from 3 to 2 say, so repeated clicks carry the same entry
// further.
void QuickSendPanel::onUp()
{
    const int index = currentIndex();
    if (m_list.moveUp(index))
        changed(index - 1);
}

void QuickSendPanel::onDown()
{
    const int index = currentIndex();
    if (m_list.moveDown(index))
        changed(index + 1);
}

void QuickSendPanel::onExport()
{
    const QString path =
        m_chooseExportPath
            ? m_chooseExportPath(kSuggestedName)
            : QFileDialog::getSaveFileName(this, QStringLiteral("导出快捷发送列表"),
                                           documentsPath(kSuggestedName), kFileTypes);
    if (path.isEmpty())
        return;
    // Turned into bytes here, before the thread starts, so edits made during the export don't
    // reach the file and the worker never reads m_list.
    const QByteArray document = quickSendDocument(m_list.entries());
    // A count and not a flag, because a second export may start while one runs. It is raised and
    // lowered on the panel's thread alone.
    ++m_exportsRunning;
    runOnWorker(
        this,
        [path, document] {
            ExportResult result;
            const auto write = [&document](QIODevice &file, QString *reason) {
                // A short write counts as a failure too, not just an error return.
                if (file.write(document) == document.size())
                    return true;
                *reason = file.errorString();
                return false;
            };
            result.ok = saveFileWhole(path, write, &result.reason);
            return result;
        },
        [this, path](const ExportResult &result) { exported(path, result.ok, result.reason); });
}

// The count drops first, so this export no longer counts as running while a failure is shown or
// exportFinished is handled.
void QuickSendPanel::exported(const QString &path, bool ok, const QString &reason)
{
    --m_exportsRunning;
    if (!ok)
        showFailure(texts::kQuickSendExportFailedText, path, reason);
    emit exportFinished(ok);
}

void QuickSendPanel::onImport()
{
    const QString path =
        m_chooseImportPath ? m_chooseImportPath(kSuggestedName)
                           : QFileDialog::getOpenFileName(this, QStringLiteral("导入快捷发送列表"),
                                                          documentsPath(QString()), kFileTypes);
    if (path.isEmpty())
        return;
    // Numbers the imports in the order they were asked for. If the second is started while the
    // first still reads, m_importGeneration is 2 and the first comes back with 1, so imported
    // drops it whichever finishes first.
    const quint64 generation = ++m_importGeneration;
    ++m_importsRunning;
    runOnWorker(
        this, [path] { return readQuickSendFile(path); },
        [this, path, generation](const QuickSendImport &result) {
            imported(path, generation, result);
        });
}

void QuickSendPanel::imported(const QString &path, quint64 generation,
                              const QuickSendImport &result)
{
    // Lowered before the generation test, so that a superseded import is counted out as well. Such
    // an import ends here without a message or importFinished.
    --m_importsRunning;
    // A later import has the say.
    if (generation != m_importGeneration)
        return;
    // The entries are tested before they are dereferenced. On success setEntries has replaced the
    // list and emitted entriesChanged before importFinished(true) goes out.
    if (!result.entries || !setEntries(*result.entries)) {
        showFailure(texts::kQuickSendImportFailedText, path, result.refusal);
        emit importFinished(false);
        return;
    }
    emit importFinished(true);
}

// Without a messenger from outside, one is made at the first failure and kept for later ones. A
// messenger given later through setMessenger takes its place.
void QuickSendPanel::showFailure(const QString &text, const QString &path, const QString &reason)
{
    if (!m_messenger) {
        m_ownMessenger = std::make_unique<DialogMessenger>(this);
        m_messenger = m_ownMessenger.get();
    }
    m_messenger->show(Message{text, QDir::toNativeSeparators(path) + QStringLiteral("：") + reason,
                              QMessageBox::Warning, texts::programTitle()});
}

} // namespace ostrel
