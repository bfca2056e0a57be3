#include "app/qttranslation.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace ostrel;

namespace {

bool anyTranslationPresent()
{
    for (const QString &dir : qtTranslationDirs(QCoreApplication::applicationDirPath())) {
        if (QFileInfo::exists(dir + QStringLiteral("/qtbase_zh_CN.qm")))
            return true;
    }
    return false;
}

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
};

void TestQtTranslation::shouldShowQtsOwnTextsInChinese()
{
    if (!anyTranslationPresent())
        QSKIP("Qt's Chinese translations are not installed (Debian: qt6-translations-l10n)");
    QLineEdit edit;
    edit.setText(QStringLiteral("text"));
    edit.selectAll();
    const std::unique_ptr<QMenu> before(edit.createStandardContextMenu());
    QVERIFY(actionTexts(*before).contains(QStringLiteral("&Undo\tCtrl+Z")));

    const QString loaded = installQtTranslation(QCoreApplication::applicationDirPath());
    QVERIFY2(loaded.endsWith(QStringLiteral("qtbase_zh_CN.qm")), qPrintable(loaded));

    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    const QStringList texts = actionTexts(*menu);
    QCOMPARE(texts.size(), actionTexts(*before).size());
    for (const QString &text : texts) {
        // Every entry leads with Chinese; only the shortcut after the tab stays as it was.
        const QString label = text.section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(label.front().unicode() >= 0x4E00 && label.front().unicode() <= 0x9FFF,
                 qPrintable(texts.join(QLatin1String(" | "))));
    }
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

QTEST_MAIN(TestQtTranslation)
#include "tst_qttranslation.moc"
