/*
 * Checks how the text of OSTREL_RECEIVE_MEMORY_MIB becomes a budget in bytes. The table test hands
 * texts straight to memoryBudgetBytes and checks value and warning; the other goes through the
 * real environment, down to a ReceiveStore built without options. The order of calls in the latter
 * matters, because a bad setting is reported only the first time.
 */
#include "core/history/memorysetting.h"
#include "core/history/receivestore.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

using namespace ostrel;

namespace {

constexpr qint64 kMib = 1024 * 1024;
// The warning's expected ending, "using 256 MiB", is this value in MiB, so the two change
// together.
constexpr qint64 kDefaultBytes = 256 * kMib;

} // namespace

// The memory budget the environment may set for the receive history.
class TestMemorySetting : public QObject
{
    Q_OBJECT
private slots:
    void shouldTakeOnlyDecimalMibWithinRange_data();
    void shouldTakeOnlyDecimalMibWithinRange();
    void shouldSayABadSettingOnceAndUseTheDefault();
};

void TestMemorySetting::shouldTakeOnlyDecimalMibWithinRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("warns");

    // A null text means no setting: the default applies and nothing is said.
    QTest::newRow("unset") << QString() << kDefaultBytes << false;
    QTest::newRow("smallest") << "1" << kMib << false;
    QTest::newRow("a usual one") << "64" << 64 * kMib << false;
    // Read as octal, this would be 52.
    QTest::newRow("leading zeros are still decimal") << "0064" << 64 * kMib << false;
    // The largest budget is 2^20 MiB, or 2^40 bytes, which needs the 64-bit product.
    QTest::newRow("largest") << "1048576" << 1048576 * kMib << false;
    QTest::newRow("zero") << "0" << kDefaultBytes << true;
    QTest::newRow("negative") << "-5" << kDefaultBytes << true;
    QTest::newRow("plus sign") << "+5" << kDefaultBytes << true;
    QTest::newRow("not a number") << "abc" << kDefaultBytes << true;
    QTest::newRow("hexadecimal") << "0x1" << kDefaultBytes << true;
    QTest::newRow("a unit") << "64M" << kDefaultBytes << true;
    QTest::newRow("spaces") << " 64" << kDefaultBytes << true;
    QTest::newRow("a fraction") << "1.5" << kDefaultBytes << true;
    QTest::newRow("one above the range") << "1048577" << kDefaultBytes << true;
    // This fits in 64 bits but not in 32, so a narrower parse could wrap it into the range.
    QTest::newRow("far above") << "99999999999" << kDefaultBytes << true;
    QTest::newRow("beyond 64 bits") << "99999999999999999999999" << kDefaultBytes << true;
    QTest::newRow("full-width digits") << u"６４"_qs << kDefaultBytes << true;
}

void TestMemorySetting::shouldTakeOnlyDecimalMibWithinRange()
{
    QFETCH(QString, text);
    QFETCH(qint64, bytes);
    QFETCH(bool, warns);

    // Starts filled, so that a good setting passes only if the function clears the old warning.
    QString warning = QStringLiteral("left from before");
    QCOMPARE(memoryBudgetBytes(text, kDefaultBytes, &warning), bytes);
    QCOMPARE(!warning.isEmpty(), warns);
    if (warns) {
        QVERIFY2(warning.contains(QLatin1String("OSTREL_RECEIVE_MEMORY_MIB=\"") + text + '"')
                     && warning.contains(QLatin1String("from 1 to 1048576"))
                     && warning.endsWith(QLatin1String("using 256 MiB")),
                 qPrintable(warning));
    }
}

void TestMemorySetting::shouldSayABadSettingOnceAndUseTheDefault()
{
    const auto restore = qScopeGuard([] { qunsetenv("OSTREL_RECEIVE_MEMORY_MIB"); });
    qputenv("OSTREL_RECEIVE_MEMORY_MIB", "0x1");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ostrel-terminal: .*\"0x1\".*"));
    QCOMPARE(memoryBudgetFromEnvironment(kDefaultBytes), kDefaultBytes);
    // Set only after the first call, whose warning is expected. From here to the end of this test
    // a further warning that names the variable fails it, even for a different bad value such as
    // -5.
    QTest::failOnWarning(QRegularExpression("OSTREL_RECEIVE_MEMORY_MIB"));
    QCOMPARE(memoryBudgetFromEnvironment(kDefaultBytes), kDefaultBytes);
    qputenv("OSTREL_RECEIVE_MEMORY_MIB", "-5");
    QCOMPARE(memoryBudgetFromEnvironment(kDefaultBytes), kDefaultBytes);
    // The history itself reads it so.
    QCOMPARE(ReceiveStore().memoryBudget(), ReceiveStore::kDefaultMemoryBudgetBytes);
    // A good value counts even after bad ones, so the variable is read anew at each call and for
    // each new store.
    qputenv("OSTREL_RECEIVE_MEMORY_MIB", "3");
    QCOMPARE(memoryBudgetFromEnvironment(kDefaultBytes), 3 * kMib);
    QCOMPARE(ReceiveStore().memoryBudget(), 3 * kMib);
}

QTEST_GUILESS_MAIN(TestMemorySetting)
#include "tst_memorysetting.moc"
