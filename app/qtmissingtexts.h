#pragma once

#include <QObject>
#include <QTranslator>

namespace ostrel {

// Qt's own texts that Qt's Chinese catalogue lacks. Qt 6 moved the file types of its file
// dialog ("Folder", "File", "Drive"…) into a context of their own that Debian 12's
// qtbase_zh_CN does not have; this table has them. Installed after Qt's catalogue, so it is
// asked first, and anything it lacks goes on to Qt's.
class QtMissingTexts : public QTranslator
{
    Q_OBJECT
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText,
                      const char *disambiguation = nullptr, int n = -1) const override;
};

// The sizes in Qt's own file dialog, in the units of a Chinese desktop (字节, KB, MB…): Qt writes
// them with the system locale's binary units (KiB, MiB), which no catalogue translates. Watches
// the application for file dialogs of Qt's own widgets and gives each a view of its files that
// says them so; a native dialog is the system's and is left alone.
class FileDialogSizes : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // 2.00 KB for 2048 bytes, 1024 to the kilobyte, as Windows Explorer counts them.
    static QString sizeText(qint64 bytes);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace ostrel
