#pragma once

#include "core/send/quicksend.h"
#include "core/text/textdecoder.h"
#include "widgets/messages.h"

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace ostrel {

// The saved commands (快捷发送): a list of up to 32 entries, each sent by one click on its
// button, the first twelve also by F1 to F12 anywhere in the window that holds the panel; and
// the buttons that add, edit, remove and reorder them and that export the list to a file and
// import it back. The list lives only here and in the files the user picks: the files are read
// and written on a thread of their own, so a file that does not answer never holds the window.
class QuickSendPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFunctionKeys = 12;

    explicit QuickSendPanel(QWidget *parent = nullptr);
    ~QuickSendPanel() override;

    // Where the encoding a character entry goes out in is asked for, at each send; the system's
    // until it is set.
    void setEncoding(std::function<TextEncoding()> current);
    // Asks for the file to export to, given a suggested name, or to import from; empty when the
    // user declines. File dialogs until they are set.
    using PathChooser = std::function<QString(const QString &suggestedName)>;
    void setExportPathChooser(PathChooser chooser) { m_chooseExportPath = std::move(chooser); }
    void setImportPathChooser(PathChooser chooser) { m_chooseImportPath = std::move(chooser); }
    // Asks for an entry, starting from the one given: a new one when adding. Nothing when the
    // user declines. The entry dialog until it is set.
    using EntryEditor =
        std::function<std::optional<QuickSendEntry>(const QuickSendEntry &entry, bool adding)>;
    void setEntryEditor(EntryEditor editor) { m_editEntry = std::move(editor); }
    // Where an import's or an export's failure is told; message boxes over the panel until it is
    // set. It must outlive the panel.
    void setMessenger(Messenger *messenger);

    const QuickSendList &list() const { return m_list; }
    // Replaces the list, as an import does; false, changing nothing, with more than 32 entries.
    bool setEntries(const QList<QuickSendEntry> &entries);
    // The entry the edit, remove and move buttons act on; -1 for none.
    int currentIndex() const;
    void setCurrentIndex(int index);

    // Asks for the entry to be sent, as its button does.
    void send(int index);
    // Shows beside the list why the send just asked for did not go out.
    void refuse(const QString &reason);
    // What shows beside the list; empty while nothing was refused since the last send.
    QString reason() const;

    bool isImporting() const { return m_importsRunning > 0; }
    bool isExporting() const { return m_exportsRunning > 0; }

    QTableView *table() const { return m_table; }
    // The entry's send button, or nullptr.
    QAbstractButton *entryButton(int index) const;
    QPushButton *addButton() const { return m_add; }
    QPushButton *editButton() const { return m_edit; }
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *upButton() const { return m_up; }
    QPushButton *downButton() const { return m_down; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *importButton() const { return m_import; }

signals:
    // The entry, to go out whole as `bytes`: a character entry's text in the encoding with its
    // line end after it, or the bytes of a hex entry, alone. `counted` is what the send counter
    // grows by if it goes out: characters and the line end's, or the bytes.
    void sendRequested(const QByteArray &bytes, qint64 counted);
    void entriesChanged();
    // An import's or an export's end: ok, or told through the messenger.
    void importFinished(bool ok);
    void exportFinished(bool ok);

private:
    QPushButton *addToolButton(const QString &caption, void (QuickSendPanel::*clicked)());
    void addFunctionKeys();
    void rebuildTable();
    void addRow(int index);
    void updateButtons();
    void changed(int current);
    std::optional<QuickSendEntry> editEntry(const QuickSendEntry &entry, bool adding);

    void onAdd();
    void onEdit();
    void onRemove();
    void onUp();
    void onDown();
    void onExport();
    void onImport();
    void exported(const QString &path, bool ok, const QString &reason);
    void imported(const QString &path, quint64 generation, const QuickSendImport &result);
    void showFailure(const QString &text, const QString &path, const QString &reason);

    QuickSendList m_list;
    std::function<TextEncoding()> m_encoding;
    PathChooser m_chooseExportPath;
    PathChooser m_chooseImportPath;
    EntryEditor m_editEntry;
    Messenger *m_messenger = nullptr;
    std::unique_ptr<DialogMessenger> m_ownMessenger;

    QStandardItemModel *m_model;
    QTableView *m_table;
    QLabel *m_reason;
    QPushButton *m_add = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_import = nullptr;

    int m_exportsRunning = 0;
    int m_importsRunning = 0;
    // Only the latest import is taken: one still waiting on its file when another begins is let
    // go, and what it reads later is dropped.
    quint64 m_importGeneration = 0;
};

} // namespace ostrel
