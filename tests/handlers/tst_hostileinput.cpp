/*
 * Runs one table of awkward strings through three uses of the form: a character send, a hex send
 * and the start of automatic sending. Each row gets its own fixture with an open port, so no text,
 * counter or message carries over to the next. The tests act through the form's widgets, then
 * compare the bytes at the far end, the send counter and the recorded messages.
 */
#include "terminalfixture.h"

#include "widgets/combobox.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QStringEncoder>
#include <QTimer>

using namespace ostrel;

// Whatever a user can type into the send box and the period box: the program goes on, and an
// invalid hex text or period sends nothing.
class TestHostileInput : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void shouldSendHostileTextAsCharacters_data();
    void shouldSendHostileTextAsCharacters();
    void shouldRefuseHostileHexText_data();
    void shouldRefuseHostileHexText();
    void shouldRefuseHostilePeriod_data();
    void shouldRefuseHostilePeriod();

private:
    static void addHostileRows();
    std::unique_ptr<TerminalFixture> m_t;
};

// A row has to suit three tests at once: it can be sent as characters, and it is refused both as
// hex text and as a period. "10" could not join, since the period test uses it as its valid value.
void TestHostileInput::addHostileRows()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks") << QStringLiteral("   ");
    QTest::newRow("huge number") << QStringLiteral("99999999999999999999999");
    QTest::newRow("negative") << QStringLiteral("-1");
    QTest::newRow("10000 characters") << QString(10000, QLatin1Char('F'));
    QTest::newRow("NUL") << QString(QChar(0));
    // Were the NUL skipped, this would read as 7f, which the hex test sends as valid text.
    QTest::newRow("NUL inside") << QStringLiteral("7") + QChar(0) + QStringLiteral("f");
    QTest::newRow("emoji") << QStringLiteral("😀");
    QTest::newRow("right-to-left marks") << QStringLiteral("\u200F7f\u202E");
    QTest::newRow("lone surrogate") << QString(QChar(0xDC00));
    QTest::newRow("full-width digits") << QStringLiteral("７ｆ");
}

void TestHostileInput::init()
{
    m_t = std::make_unique<TerminalFixture>();
    // At 9600 baud the longest row would be more than two seconds of line time, which one send
    // may not queue; the poll keeps what the baud rate box says.
    m_t->form().combo2()->setCurrentText(QStringLiteral("115200"));
    // A byte in 8N1 takes ten bit times, so 10000 bytes need 100000 / 115200, about 0.87 s of line
    // time.
    QVERIFY(m_t->comm().setSettings(QStringLiteral("115200,N,8,1")));
    QVERIFY(m_t->openPort());
}

void TestHostileInput::cleanup()
{
    m_t.reset();
}

void TestHostileInput::shouldSendHostileTextAsCharacters_data()
{
    addHostileRows();
}

void TestHostileInput::shouldSendHostileTextAsCharacters()
{
    QFETCH(QString, text);
    m_t->form().text2()->setText(text);
    const QString typed = m_t->form().text2()->text(); // what the box took of it
    const QByteArray expected = QStringEncoder(QStringConverter::Utf8).encode(typed);

    m_t->form().command6()->click();
    QCOMPARE(m_t->collect(int(expected.size())), expected);
    // The counter may not exceed the UTF-16 length: the emoji is two units but four bytes in
    // UTF-8, so it must count as 1 or 2. For empty text both bounds are 0.
    QVERIFY(m_t->sendCounter() <= typed.size());
    QVERIFY(m_t->sendCounter() >= (typed.isEmpty() ? 0 : 1));
    QVERIFY(m_t->messages.messages.isEmpty());
    QVERIFY(m_t->comm().portOpen());
}

void TestHostileInput::shouldRefuseHostileHexText_data()
{
    addHostileRows();
}

void TestHostileInput::shouldRefuseHostileHexText()
{
    QFETCH(QString, text);
    m_t->form().option5()->click();
    m_t->form().text2()->setText(text);
    m_t->form().command6()->click();
    QCOMPARE(m_t->settle(), QByteArray());
    QCOMPARE(m_t->sendCounter(), 0);
    // Empty text is refused with a message here, while in character mode it sends nothing and says
    // nothing.
    QCOMPARE(m_t->messages.messages.size(), 1);

    // Still at the user's service.
    m_t->form().text2()->setText(QStringLiteral("7f"));
    m_t->form().command6()->click();
    QCOMPARE(m_t->collect(1), QByteArray("\x7f"));
}

void TestHostileInput::shouldRefuseHostilePeriod_data()
{
    addHostileRows();
}

void TestHostileInput::shouldRefuseHostilePeriod()
{
    QFETCH(QString, text);
    // The text is valid, so only the period can cause the refusal.
    m_t->form().text2()->setText(QStringLiteral("x"));
    m_t->form().text3()->setText(text);
    m_t->form().command7()->click();
    QCOMPARE(m_t->form().command7()->text(), QStringLiteral("自动发送"));
    QVERIFY(!m_t->form().timer2()->isActive());
    QCOMPARE(m_t->messages.messages.size(), 1);
    QCOMPARE(m_t->settle(), QByteArray());

    m_t->form().text3()->setText(QStringLiteral("10"));
    m_t->form().command7()->click();
    // Further ticks may have sent more by the time this returns, so only the first byte is
    // compared.
    QCOMPARE(m_t->collect(1).left(1), QByteArray("x"));
    m_t->form().command7()->click();
}

QTEST_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
