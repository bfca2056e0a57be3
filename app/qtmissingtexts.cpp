#include "app/qtmissingtexts.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

#include <cstring>

namespace ostrel {

namespace {

struct MissingText
{
    const char *context;
    const char *source;
    const char *chinese;
};

// The file types of Qt's file dialog, on every platform (each sees some of them).
constexpr MissingText kMissingTexts[] = {
    {"QAbstractFileIconProvider", "Folder", "文件夹"},
    {"QAbstractFileIconProvider", "File Folder", "文件夹"},
    {"QAbstractFileIconProvider", "File", "文件"},
    {"QAbstractFileIconProvider", "Drive", "驱动器"},
    {"QAbstractFileIconProvider", "Shortcut", "快捷方式"},
    {"QAbstractFileIconProvider", "Alias", "替身"},
    {"QAbstractFileIconProvider", "Unknown", "未知"},
};

constexpr int kSizeColumn = 1;

// The file dialog's model as it is, with the sizes said in Chinese units.
class ChineseSizes : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || index.column() != kSizeColumn || !files)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        return files->isDir(source) ? QString() : FileDialogSizes::sizeText(files->size(source));
    }
};

} // namespace

QString QtMissingTexts::translate(const char *context, const char *sourceText,
                                  const char * /*disambiguation*/, int /*n*/) const
{
    if (!context || !sourceText)
        return {};
    for (const MissingText &text : kMissingTexts) {
        if (std::strcmp(text.context, context) == 0 && std::strcmp(text.source, sourceText) == 0)
            return QString::fromUtf8(text.chinese);
    }
    return {};
}

QString FileDialogSizes::sizeText(qint64 bytes)
{
    static const char *const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    const QLocale locale;
    if (bytes < 1024)
        return QStringLiteral("%1 字节").arg(locale.toString(bytes));
    double value = double(bytes) / 1024;
    int unit = 0;
    for (; value >= 1024 && unit + 1 < int(std::size(kUnits)); ++unit)
        value /= 1024;
    return QStringLiteral("%1 %2").arg(locale.toString(value, 'f', 2),
                                       QString::fromLatin1(kUnits[unit]));
}

// At its first showing the dialog has its widgets, and a native one has none to give a view.
bool FileDialogSizes::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        auto *dialog = qobject_cast<QFileDialog *>(watched);
        if (dialog && !dialog->proxyModel() && dialog->findChild<QFileSystemModel *>())
            dialog->setProxyModel(new ChineseSizes(dialog));
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ostrel
