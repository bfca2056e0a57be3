/*
 * Checks that texts supplied by Qt itself come out in Chinese: edit menu, dialog buttons, and the
 * type and size columns of the file dialog. The first test takes its texts from Qt's catalogue and
 * is skipped where none is installed, while the dialog's cells and the size texts are expected in
 * Chinese either way. The order of the slots matters, because the first test needs an untranslated
 * menu before it installs the translation for the application the tests share.
 */
#include "app/qtmissingtexts.h"
#include "app/qttranslation.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

using namespace ostrel;

namespace {

// Tells only whether a catalogue file exists, not whether it loads. It decides if the first test
// is skipped and which column header the dialog test expects.
bool anyTranslationPresent()
{
    for (const QString &dir : qtTranslationDirs(QCoreApplication::applicationDirPath())) {
        if (QFileInfo::exists(dir + QStringLiteral("/qtbase_zh_CN.qm")))
            return true;
    }
    return false;
}

// Separators are dropped because they have no text, and the caller looks at the first character of
// each entry.
QStringList actionTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions()) {
        if (!action->isSeparator())
            texts.append(action->text());
    }
    return texts;
}

} // namespace

// Qt's own texts, in the same language as the program's.
class TestQtTranslation : public QObject
{
    Q_OBJECT
private slots:
    void shouldShowQtsOwnTextsInChinese();
    void shouldShowTheFileDialogsTypesAndSizesInChinese();
    void shouldSayASizeInTheUnitsOfAChineseDesktop_data();
    void shouldSayASizeInTheUnitsOfAChineseDesktop();
};

void TestQtTranslation::shouldShowQtsOwnTextsInChinese()
{
    if (!anyTranslationPresent())
        QSKIP("Qt's Chinese translations are not installed (Debian: qt6-translations-l10n)");
    QLineEdit edit;
    edit.setText(QStringLiteral("text"));
    edit.selectAll();
    // A menu takes its texts when it is created, so this one stays English and a second is built
    // after the installation.
    const std::unique_ptr<QMenu> before(edit.createStandardContextMenu());
    QVERIFY(actionTexts(*before).contains(QStringLiteral("&Undo\tCtrl+Z")));

    const QString loaded = installQtTranslation(QCoreApplication::applicationDirPath());
    QVERIFY2(loaded.endsWith(QStringLiteral("qtbase_zh_CN.qm")), qPrintable(loaded));

    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    const QStringList texts = actionTexts(*menu);
    // Translation may change the wording but not the number of entries.
    QCOMPARE(texts.size(), actionTexts(*before).size());
    for (const QString &text : texts) {
        // Every entry leads with Chinese; only the shortcut after the tab stays as it was.
        const QString label = text.section(QLatin1Char('\t'), 0, 0);
        // The range is the block of CJK Unified Ideographs, so a label still starting with "&" or
        // a Latin letter fails. "&Undo\tCtrl+Z" is cut to "&Undo" before this check.
        QVERIFY2(label.front().unicode() >= 0x4E00 && label.front().unicode() <= 0x9FFF,
                 qPrintable(texts.join(QLatin1String(" | "))));
    }
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

// What Debian's catalogue lacks: the type column's "Folder" and the sizes' "KiB".
void TestQtTranslation::shouldShowTheFileDialogsTypesAndSizesInChinese()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(u"固件"_qs));
    QFile file(dir.filePath(u"log.txt"_qs));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(2048, 'x')) == 2048);
    // Closing flushes the 2048 bytes to disk, so the dialog sees the full size.
    file.close();
    // The result is not checked, as the cells below must be right without a catalogue too.
    installQtTranslation(QCoreApplication::applicationDirPath());

    QFileDialog dialog(nullptr, u"保存到文件"_qs, dir.path());
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *view = dialog.findChild<QTreeView *>(u"treeView"_qs);
    QVERIFY(view);
    // Rows are found by name because their position depends on sorting and loading; -1 means not
    // listed yet.
    const auto row = [view](const QString &name) {
        const QAbstractItemModel *model = view->model();
        for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
            if (model->index(r, 0, view->rootIndex()).data().toString() == name)
                return r;
        }
        return -1;
    };
    // The file system model fills in from another thread, so entries appear some time after the
    // dialog does.
    QTRY_VERIFY_WITH_TIMEOUT(row(u"固件"_qs) >= 0 && row(u"log.txt"_qs) >= 0, 10000);
    const auto cell = [view](int r, int column) {
        return view->model()->index(r, column, view->rootIndex()).data().toString();
    };
    // Column 2 holds the type and column 1 the size, which stays empty for a folder.
    QCOMPARE(cell(row(u"固件"_qs), 2), u"文件夹"_qs);
    QCOMPARE(cell(row(u"固件"_qs), 1), QString());
    QCOMPARE(cell(row(u"log.txt"_qs), 1), u"2.00 KB"_qs);
    // Unlike the cells, the header comes from the catalogue and stays English without one.
    QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(),
             anyTranslationPresent() ? u"体积"_qs : u"Size"_qs);
}

void TestQtTranslation::shouldSayASizeInTheUnitsOfAChineseDesktop_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("shown");
    // Units step by 1024: 528 is below that and stays in bytes, 2048 gives 2.00, and 5000000 /
    // 1048576 is 4.768, rounded to 4.77.
    QTest::newRow("bytes") << qint64(528) << u"528 字节"_qs;
    QTest::newRow("kilobytes") << qint64(2048) << u"2.00 KB"_qs;
    QTest::newRow("megabytes") << qint64(5000000) << u"4.77 MB"_qs;
    // Shifted as a 64-bit value, since 3 << 30 does not fit in an int.
    QTest::newRow("gigabytes") << (qint64(3) << 30) << u"3.00 GB"_qs;
}

void TestQtTranslation::shouldSayASizeInTheUnitsOfAChineseDesktop()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, shown);
    QCOMPARE(FileDialogSizes::sizeText(bytes), shown);
}

QTEST_MAIN(TestQtTranslation)
#include "tst_qttranslation.moc"
