#include "core/plot/plotparse.h"

#include <charconv>
#include <cmath>

namespace ostrel {
namespace {

// Longer than any double needs to be written in full; longer texts are not a board's number.
constexpr qsizetype kMaxNumberChars = 64;
// Beyond this the span between two values, and so the scale of the plot, overflows.
constexpr double kMaxMagnitude = 1e300;

bool isSeparator(QChar c)
{
    return c == u',' || c == u' ' || c == u'\t' || c == u';';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Digits from `i` on; returns how many.
qsizetype skipDigits(QStringView text, qsizetype &i)
{
    const qsizetype start = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    return i - start;
}

// How long the decimal number that starts `text` is; 0 for none.
qsizetype decimalLength(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype digits = skipDigits(text, i);
    if (i < text.size() && text[i] == u'.') {
        ++i;
        digits += skipDigits(text, i);
    }
    if (digits == 0)
        return 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype exponent = i + 1;
        if (exponent < text.size() && (text[exponent] == u'+' || text[exponent] == u'-'))
            ++exponent;
        // "1e" and "1e-" are a number cut short, not 1 with a unit.
        if (skipDigits(text, exponent) == 0)
            return 0;
        i = exponent;
    }
    return i;
}

// A unit after a number: letters, with "%", "°" and "/" among them (50%, 25°C, 9.8m/s). No
// digits, so "0b101" or "3V3" stay no number rather than a surprising one.
bool isUnit(QStringView text)
{
    if (text.isEmpty() || text.front() == u'/')
        return false;
    for (const QChar c : text) {
        if (!c.isLetter() && c != u'%' && c != u'\u00b0' && c != u'/')
            return false;
    }
    return true;
}

int hexDigit(QChar c)
{
    if (isDigit(c))
        return c.unicode() - u'0';
    const char16_t lower = c.unicode() | 0x20;
    return lower >= u'a' && lower <= u'f' ? lower - u'a' + 10 : -1;
}

bool isHexLiteral(QStringView text)
{
    if (text.startsWith(u'-') || text.startsWith(u'+'))
        text = text.mid(1);
    return text.startsWith(u"0x", Qt::CaseInsensitive);
}

// "0x1F", with an optional sign.
bool parseHex(QStringView text, double *value)
{
    constexpr qsizetype kMaxHexDigits = 16;
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+'))
        text = text.mid(1);
    if (text.size() == 2 || text.size() > 2 + kMaxHexDigits)
        return false;
    quint64 parsed = 0;
    for (const QChar c : text.mid(2)) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return false;
        parsed = parsed << 4 | quint64(digit);
    }
    *value = negative ? -double(parsed) : double(parsed);
    return true;
}

// Where a name ends and its value begins: the first '=' or ':', or -1.
qsizetype nameSign(QStringView token)
{
    for (qsizetype i = 0; i < token.size(); ++i) {
        if (token[i] == u'=' || token[i] == u':')
            return i;
    }
    return -1;
}

} // namespace

bool parsePlotNumber(QStringView text, double *value)
{
    // "0x" starts hex and nothing else: not a zero with a unit x.
    if (isHexLiteral(text))
        return parseHex(text, value);
    const qsizetype length = decimalLength(text);
    if (length == 0 || length > kMaxNumberChars
        || (length < text.size() && !isUnit(text.mid(length))))
        return false;
    // The syntax is checked, so every unit is ASCII: from_chars reads it without a locale and
    // without the allocations and special names QString's conversion goes through.
    char digits[kMaxNumberChars];
    for (qsizetype i = 0; i < length; ++i)
        digits[i] = char(text[i].unicode());
    // from_chars takes no leading '+'.
    const char *begin = digits[0] == '+' ? digits + 1 : digits;
    double parsed = 0;
    const auto [end, error] = std::from_chars(begin, digits + length, parsed);
    if (error != std::errc() || end != digits + length || !(std::abs(parsed) <= kMaxMagnitude))
        return false;
    *value = parsed;
    return true;
}

QList<PlotField> parsePlotLine(QStringView line)
{
    QList<PlotField> fields;
    fields.reserve(kMaxPlotSeries);
    QString pendingName; // "name:" with its value in the next token
    int bare = 0;
    qsizetype i = 0;
    while (i < line.size() && fields.size() < kMaxPlotSeries) {
        while (i < line.size() && isSeparator(line[i]))
            ++i;
        const qsizetype start = i;
        while (i < line.size() && !isSeparator(line[i]))
            ++i;
        const QStringView token = line.mid(start, i - start);
        if (token.isEmpty())
            break;
        PlotField field;
        QStringView number = token;
        const qsizetype sign = nameSign(token);
        if (sign > 0 && sign == token.size() - 1) {
            pendingName = token.left(sign).toString();
            continue;
        }
        if (sign > 0) {
            field.name = token.left(sign).toString();
            number = token.mid(sign + 1);
        } else if (sign < 0 && !pendingName.isEmpty()) {
            field.name = pendingName;
        } else {
            field.position = ++bare;
        }
        pendingName.clear();
        if (sign != 0 && field.position <= kMaxPlotSeries && parsePlotNumber(number, &field.value))
            fields.append(std::move(field));
    }
    return fields;
}

void LineSplitter::feed(QStringView text, const std::function<void(QStringView line)> &onLine)
{
    qsizetype start = 0;
    const auto endLine = [&](qsizetype end) {
        const QStringView piece = text.mid(start, end - start);
        if (m_overlong) {
            m_overlong = false;
        } else if (m_partial.isEmpty()) {
            onLine(piece);
        } else if (m_partial.size() + piece.size() <= kMaxLineChars) {
            m_partial += piece;
            onLine(m_partial);
        }
        m_partial.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n' && m_afterCr) {
            // The LF of a CR LF whose CR ended the line already.
            start = i + 1;
        } else if (c == u'\n' || c == u'\r') {
            endLine(i);
            start = i + 1;
        }
        m_afterCr = c == u'\r';
    }
    const QStringView rest = text.mid(start);
    if (m_overlong || m_partial.size() + rest.size() > kMaxLineChars) {
        m_overlong = true;
        m_partial.clear();
    } else {
        m_partial += rest;
    }
}

qsizetype LineSplitter::countEnds(QStringView text) const
{
    qsizetype ends = 0;
    bool afterCr = m_afterCr;
    for (const QChar c : text) {
        if ((c == u'\n' && !afterCr) || c == u'\r')
            ++ends;
        afterCr = c == u'\r';
    }
    return ends;
}

void LineSplitter::clear()
{
    m_partial.clear();
    m_afterCr = false;
    m_overlong = false;
}

} // namespace ostrel
