#include "widgets/receive/asciicells.h"
#include "widgets/receive/receivebox.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QtMath>

#include <utility>

using namespace ostrel;

namespace {

constexpr QPoint kAt(5, 4);
const QString kHex = QStringLiteral("0123456789ABCDEF ");

// The receive box's own face at the window's size, with the cells it is drawn in.
struct Face
{
    QRawFont raw;
    std::array<quint32, 128> glyphs{};
    int advance = 0;
    int height = 0;
    qreal ascent = 0;

    Face()
    {
        QFont font = ReceiveBox().font();
        font.setPixelSize(12);
        const QFontMetricsF metrics(font);
        raw = QRawFont::fromFont(font);
        for (char16_t c = 0x20; c <= 0x7E; ++c)
            glyphs[c] = raw.glyphIndexesForString(QString(QChar(c))).value(0);
        advance = qRound(metrics.horizontalAdvance(QLatin1Char('0')));
        height = qCeil(metrics.lineSpacing());
        ascent = metrics.ascent();
    }
    AsciiCells cells(int cellAdvance) const
    {
        AsciiCells made;
        made.setLook(raw, glyphs, cellAdvance, height, ascent);
        return made;
    }
    // What drawing the glyphs themselves gives, one advance apart.
    QImage drawn(QStringView run, const QColor &text, const QColor &background) const
    {
        QImage image = blank(run, background);
        QPainter painter(&image);
        painter.setPen(text);
        for (qsizetype i = 0; i < run.size(); ++i) {
            QGlyphRun glyph;
            glyph.setRawFont(raw);
            const QPointF origin(0, 0);
            glyph.setRawData(&glyphs[run[i].unicode()], &origin, 1);
            painter.drawGlyphRun(QPointF(kAt.x() + i * advance, kAt.y() + ascent), glyph);
        }
        return image;
    }
    QImage blank(QStringView run, const QColor &background) const
    {
        QImage image(int(run.size()) * advance + 2 * kAt.x(), height + 2 * kAt.y(),
                     QImage::Format_RGB32);
        image.fill(background);
        return image;
    }
};

} // namespace

class TestAsciiCells : public QObject
{
    Q_OBJECT

private slots:
    void shouldCopyThePixelsTheGlyphsDraw_data();
    void shouldCopyThePixelsTheGlyphsDraw();
    void shouldLeaveToTheCallerWhatItCantCopy_data();
    void shouldLeaveToTheCallerWhatItCantCopy();
};

void TestAsciiCells::shouldCopyThePixelsTheGlyphsDraw_data()
{
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("background");

    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white);
    QTest::newRow("light on dark") << QColor(0xF0, 0xF0, 0xE0) << QColor(0x20, 0x24, 0x40);
}

// Hex digits must all be copied, or hex rows lose what the cells are for; any other character
// is copied only where the copy is exact.
void TestAsciiCells::shouldCopyThePixelsTheGlyphsDraw()
{
    QFETCH(QColor, text);
    QFETCH(QColor, background);
    const Face face;
    QVERIFY(face.raw.isValid());
    AsciiCells cells = face.cells(face.advance);
    // Whether the run was copied, and whether the picture is what it must be: drawing the glyphs
    // where it was copied, an untouched one where it was not.
    const auto copy = [&](const QString &run) {
        QImage image = face.blank(run, background);
        QPainter painter(&image);
        const bool done = cells.draw(painter, kAt, run, text, background);
        painter.end();
        return std::pair{done, image == (done ? face.drawn(run, text, background)
                                              : face.blank(run, background))};
    };

    const auto [hexCopied, hexExact] = copy(kHex);
    QVERIFY(hexCopied);
    QVERIFY(hexExact);
    int copiedCount = 0;
    for (char16_t c = 0x20; c <= 0x7E; ++c) {
        const auto [done, exact] = copy(QString(QChar{c}));
        QVERIFY2(exact, qPrintable(QString(QChar{c})));
        copiedCount += done;
    }
    QVERIFY(copiedCount >= kHex.size());

    // Ink that reaches into the cell beside it is where drawing the run puts it, beside every
    // character; the runs end in characters that keep to their cells.
    for (char16_t c = 0x20; c <= 0x7E; ++c) {
        const QString run = QStringLiteral("0%1W%1w%1j%1 %1%1 0").arg(QChar{c});
        QVERIFY2(copy(run).second, qPrintable(run));
    }
}

void TestAsciiCells::shouldLeaveToTheCallerWhatItCantCopy_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<int>("advance"); // 0: the face's own
    QTest::addColumn<QBrush>("background");
    QTest::addColumn<QTransform>("transform");

    const QBrush white(Qt::white);
    QTest::newRow("beyond ASCII") << QStringLiteral("AB\u00E9") << 0 << white << QTransform();
    QTest::newRow("a control character") << QStringLiteral("A\tB") << 0 << white << QTransform();
    QTest::newRow("no cells") << QStringLiteral("AB") << -1 << white << QTransform();
    QTest::newRow("ink beyond a narrow cell") << QStringLiteral("MW") << 1 << white << QTransform();
    QTest::newRow("a pattern") << QStringLiteral("AB") << 0 << QBrush(Qt::white, Qt::Dense4Pattern)
                               << QTransform();
    QTest::newRow("see-through") << QStringLiteral("AB") << 0 << QBrush(QColor(255, 255, 255, 128))
                                 << QTransform();
    QTest::newRow("scaled") << QStringLiteral("AB") << 0 << white << QTransform::fromScale(2, 2);
    QTest::newRow("between pixels") << QStringLiteral("AB") << 0 << white
                                    << QTransform::fromTranslate(0.5, 0);
}

void TestAsciiCells::shouldLeaveToTheCallerWhatItCantCopy()
{
    QFETCH(QString, run);
    QFETCH(int, advance);
    QFETCH(QBrush, background);
    QFETCH(QTransform, transform);
    const Face face;
    AsciiCells cells = face.cells(advance == 0 ? face.advance : std::max(advance, 0));
    QImage image = face.blank(run, Qt::white);
    const QImage before = image;
    QPainter painter(&image);
    painter.setTransform(transform);
    QVERIFY(!cells.draw(painter, kAt, run, Qt::black, background));
    painter.end();
    QCOMPARE(image, before);
}

QTEST_MAIN(TestAsciiCells)
#include "tst_asciicells.moc"
