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

bool isNumberSyntax(QStringView text)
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
        return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        if (skipDigits(text, i) == 0)
            return false;
    }
    return i == text.size();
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
    if (!isNumberSyntax(text))
        return false;
    // The syntax is checked, so every unit is ASCII: from_chars reads it without a locale and
    // without the allocations and special names QString's conversion goes through.
    char digits[kMaxNumberChars];
    if (text.size() > kMaxNumberChars)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i)
        digits[i] = char(text[i].unicode());
    // from_chars takes no leading '+'.
    const char *begin = digits[0] == '+' ? digits + 1 : digits;
    double parsed = 0;
    const auto [end, error] = std::from_chars(begin, digits + text.size(), parsed);
    if (error != std::errc() || end != digits + text.size() || !(std::abs(parsed) <= kMaxMagnitude))
        return false;
    *value = parsed;
    return true;
}

QList<PlotField> parsePlotLine(QStringView line)
{
    QList<PlotField> fields;
    fields.reserve(kMaxPlotSeries);
    QString pendingName; // "name:" with its value in the next token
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
        } else if (sign < 0) {
            field.name = pendingName;
        }
        pendingName.clear();
        if (sign != 0 && parsePlotNumber(number, &field.value))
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

void LineSplitter::clear()
{
    m_partial.clear();
    m_afterCr = false;
    m_overlong = false;
}

} // namespace ostrel
