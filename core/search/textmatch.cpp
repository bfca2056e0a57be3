#include "core/search/textmatch.h"

#include "core/text/codepoints.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ostrel {

namespace {

// Cancellation is looked at least this often, in units.
constexpr qsizetype kSliceUnits = 1 << 20;
// The values the first unit of a match may take, at most; more and the scan goes unit by unit.
constexpr int kMaxFirstUnits = 4;

char32_t foldedCodePoint(char32_t c)
{
    return QChar::toCaseFolded(c);
}

// The text looked for, made ready for comparing unit by unit.
struct Needle
{
    QString units;  // as given, or case folded character by character
    QString pairAt; // 'p' where a surrogate pair starts in the text as given
    bool fold = false;
    std::array<char16_t, kMaxFirstUnits> first{};
    int firstCount = 0; // 0: too many values for the fast scan
    bool startsWithLow = false;
    bool endsWithHigh = false;

    qsizetype size() const { return units.size(); }
    bool isFirst(char16_t u) const
    {
        return std::find(first.begin(), first.begin() + firstCount, u)
               != first.begin() + firstCount;
    }
};

void addFirst(Needle &needle, char16_t unit)
{
    if (needle.firstCount < 0 || needle.isFirst(unit))
        return;
    if (needle.firstCount == kMaxFirstUnits) {
        needle.firstCount = -1;
        return;
    }
    needle.first[size_t(needle.firstCount++)] = unit;
}

// Every unit that can begin a character folding to what the needle's first character folds to.
void collectFirstUnits(Needle &needle, QStringView text)
{
    const char32_t c = codepoints::at(text, 0);
    if (!needle.fold || QChar::isSurrogate(c)) {
        addFirst(needle, text[0].unicode());
        return;
    }
    const char32_t target = foldedCodePoint(c);
    if (QChar::requiresSurrogates(c)) {
        for (char32_t x : {c, target, QChar::toUpper(target), QChar::toLower(target),
                           QChar::toTitleCase(target)}) {
            if (QChar::requiresSurrogates(x) && foldedCodePoint(x) == target)
                addFirst(needle, QChar::highSurrogate(x));
        }
        return;
    }
    for (char32_t x = 0; x < 0x10000 && needle.firstCount >= 0; ++x) {
        if (!QChar::isSurrogate(x) && foldedCodePoint(x) == target)
            addFirst(needle, char16_t(x));
    }
}

Needle prepare(const QString &text, bool matchCase)
{
    Needle needle;
    needle.fold = !matchCase;
    needle.pairAt = QString(text.size(), QLatin1Char(' '));
    needle.units = text;
    for (qsizetype i = 0; i < text.size(); i += codepoints::unitsAt(text, i)) {
        const char32_t c = codepoints::at(text, i);
        if (codepoints::isPairAt(text, i))
            needle.pairAt[i] = QLatin1Char('p');
        if (!needle.fold)
            continue;
        const char32_t folded = foldedCodePoint(c);
        // Only a fold that keeps the character's width keeps positions as they are.
        if (QChar::requiresSurrogates(folded) != QChar::requiresSurrogates(c))
            continue;
        if (QChar::requiresSurrogates(c)) {
            needle.units[i] = QChar(QChar::highSurrogate(folded));
            needle.units[i + 1] = QChar(QChar::lowSurrogate(folded));
        } else {
            needle.units[i] = QChar(char16_t(folded));
        }
    }
    collectFirstUnits(needle, text);
    if (needle.firstCount < 0)
        needle.firstCount = 0;
    needle.startsWithLow = text.front().isLowSurrogate();
    needle.endsWithHigh = text.back().isHighSurrogate();
    return needle;
}

// Whether the text at p (which holds at least needle.size() units) is the needle.
bool matchesAt(const Needle &needle, const char16_t *p)
{
    const qsizetype n = needle.size();
    const char16_t *units = reinterpret_cast<const char16_t *>(needle.units.constData());
    if (!needle.fold)
        return std::memcmp(p, units, size_t(n) * sizeof(char16_t)) == 0;
    for (qsizetype j = 0; j < n; ++j) {
        const char16_t t = p[j];
        if (needle.pairAt[j] == QLatin1Char('p')) {
            if (!QChar::isHighSurrogate(t) || !QChar::isLowSurrogate(p[j + 1]))
                return false;
            const char32_t c = foldedCodePoint(QChar::surrogateToUcs4(t, p[j + 1]));
            if (c != QChar::surrogateToUcs4(units[j], units[j + 1]))
                return false;
            ++j;
        } else if (t != units[j] && (QChar::isSurrogate(t) || QChar::toCaseFolded(t) != units[j])) {
            return false;
        }
    }
    return true;
}

// Calls f(i) for each i in [from, to) where text[i] may begin the needle, in order, until f
// returns false; returns false then.
template <typename F>
bool scanFirst(const char16_t *text, qsizetype from, qsizetype to, const Needle &needle, F &&f)
{
    qsizetype i = from;
    if (needle.firstCount == 0) {
        for (; i < to; ++i) {
            if (!f(i))
                return false;
        }
        return true;
    }
#ifdef __SSE2__
    __m128i wanted[kMaxFirstUnits];
    for (int k = 0; k < kMaxFirstUnits; ++k)
        wanted[k] = _mm_set1_epi16(short(needle.first[size_t(std::min(k, needle.firstCount - 1))]));
    for (; i + 8 <= to; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(v, wanted[0]), _mm_cmpeq_epi16(v, wanted[1]));
        if (needle.firstCount > 2)
            hits = _mm_or_si128(
                hits, _mm_or_si128(_mm_cmpeq_epi16(v, wanted[2]), _mm_cmpeq_epi16(v, wanted[3])));
        for (unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask; mask &= mask - 1) {
            const int bit = __builtin_ctz(mask);
            mask &= ~(1u << bit); // each unit sets two bits
            if (!f(i + bit / 2))
                return false;
        }
    }
#endif
    for (; i < to; ++i) {
        if (needle.isFirst(text[i]) && !f(i))
            return false;
    }
    return true;
}

// Finds the needle in text handed over in pieces, in order, across the pieces' edges.
class StreamMatcher
{
public:
    using Sink = std::function<bool(qint64 start)>;

    StreamMatcher(const Needle &needle, qint64 origin, SearchProgress *progress, Sink sink)
        : m_needle(needle)
        , m_off(origin)
        , m_checkedUpTo(origin)
        , m_progress(progress)
        , m_sink(std::move(sink))
    {}

    // False once the sink wants no more or the search was cancelled.
    bool feed(QStringView piece);
    // The end of the text: a match held back for what follows it is taken.
    void finish()
    {
        if (m_deferred >= 0)
            (void)m_sink(std::exchange(m_deferred, -1));
    }

    bool cancelled() const { return m_cancelled; }

private:
    bool feedEdge(QStringView piece);
    bool feedInside(QStringView piece);
    // before/after: the units either side of the match, 0 for none or not known yet.
    bool found(qint64 start, char16_t before, bool afterKnown, char16_t after);

    const Needle &m_needle;
    qint64 m_off = 0;         // where the next piece begins
    qint64 m_checkedUpTo = 0; // every start below this is decided
    qint64 m_deferred = -1;   // a match waiting to see whether a pair is split after it
    QString m_carry;          // the last units before m_off, as many as the needle has
    SearchProgress *m_progress = nullptr;
    Sink m_sink;
    bool m_cancelled = false;
};

bool StreamMatcher::found(qint64 start, char16_t before, bool afterKnown, char16_t after)
{
    if (m_needle.startsWithLow && QChar::isHighSurrogate(before))
        return true;
    if (m_needle.endsWithHigh) {
        if (!afterKnown) {
            m_deferred = start;
            return true;
        }
        if (QChar::isLowSurrogate(after))
            return true;
    }
    return m_sink(start);
}

bool StreamMatcher::feed(QStringView piece)
{
    if (piece.isEmpty())
        return true;
    if (m_deferred >= 0) {
        const qint64 start = std::exchange(m_deferred, -1);
        if (!piece.front().isLowSurrogate() && !m_sink(start))
            return false;
    }
    if (!feedEdge(piece) || !feedInside(piece))
        return false;
    const qsizetype n = m_needle.size();
    m_off += piece.size();
    m_checkedUpTo = std::max(m_checkedUpTo, m_off - n + 1);
    if (piece.size() >= n)
        m_carry = piece.last(n).toString();
    else
        m_carry = (m_carry + piece.toString()).right(n);
    return true;
}

// Matches that begin in what came before the piece and end in it.
bool StreamMatcher::feedEdge(QStringView piece)
{
    const qsizetype n = m_needle.size();
    if (m_carry.isEmpty() || n < 2)
        return true;
    const QString joint = m_carry + piece.first(std::min(piece.size(), n)).toString();
    const qint64 jointStart = m_off - m_carry.size();
    const auto *units = reinterpret_cast<const char16_t *>(joint.constData());
    for (qint64 s = std::max(m_checkedUpTo, jointStart); s < m_off; ++s) {
        const qsizetype at = qsizetype(s - jointStart);
        if (at + n > joint.size())
            break;
        if (!m_needle.isFirst(units[at]) && m_needle.firstCount > 0)
            continue;
        if (!matchesAt(m_needle, units + at))
            continue;
        const bool afterKnown = at + n < joint.size();
        if (!found(s, at > 0 ? units[at - 1] : 0, afterKnown, afterKnown ? units[at + n] : 0))
            return false;
    }
    return true;
}

bool StreamMatcher::feedInside(QStringView piece)
{
    const qsizetype n = m_needle.size();
    const auto *units = reinterpret_cast<const char16_t *>(piece.utf16());
    const char16_t carried = m_carry.isEmpty() ? 0 : m_carry.back().unicode();
    const qsizetype end = piece.size() - n + 1; // starts below this fit in the piece
    bool more = true;
    const auto candidate = [&](qsizetype i) {
        if (!matchesAt(m_needle, units + i))
            return true;
        const bool afterKnown = i + n < piece.size();
        more = found(m_off + i, i > 0 ? units[i - 1] : carried, afterKnown,
                     afterKnown ? units[i + n] : 0);
        return more;
    };
    for (qsizetype i = qsizetype(std::max<qint64>(0, m_checkedUpTo - m_off)); i < end;) {
        const qsizetype to = std::min(end, i + kSliceUnits);
        if (!scanFirst(units, i, to, m_needle, candidate))
            return false;
        if (m_progress) {
            m_progress->done += to - i;
            if (m_progress->cancelled) {
                m_cancelled = true;
                return false;
            }
        }
        i = to;
    }
    return more;
}

// One pass over the starts in [minStart, ...) whose matches end by limit: the first of them,
// or the last when keepLast. The units either side come along, so that a match is known not
// to split a pair.
SearchResult pass(const TextSource &source, const Needle &needle, qint64 minStart, qint64 limit,
                  bool keepLast, SearchProgress *progress)
{
    SearchResult result;
    const qint64 n = needle.size();
    if (limit - minStart < n)
        return result;
    const qint64 from = std::max<qint64>(0, minStart - 1);
    const qint64 to = std::min(source.length(), limit + 1);
    bool stopped = false;
    StreamMatcher matcher(needle, from, progress, [&](qint64 start) {
        if (start + n > limit) {
            stopped = true;
            return false;
        }
        if (start < minStart)
            return true;
        result.status = SearchResult::Found;
        result.start = start;
        stopped = !keepLast;
        return keepLast;
    });
    if (!source.read(from, to, [&](QStringView piece) { return matcher.feed(piece); })) {
        result.status = SearchResult::ReadFailed;
        return result;
    }
    if (matcher.cancelled()) {
        result.status = SearchResult::Cancelled;
        return result;
    }
    if (!stopped)
        matcher.finish();
    result.length = result.status == SearchResult::Found ? n : 0;
    return result;
}

} // namespace

TextPieces::TextPieces(QStringList pieces)
    : m_pieces(std::move(pieces))
{
    for (const QString &piece : m_pieces)
        m_length += piece.size();
}

bool TextPieces::read(qint64 from, qint64 to,
                      const std::function<bool(QStringView piece)> &take) const
{
    qint64 offset = 0;
    for (const QString &piece : m_pieces) {
        const qint64 begin = std::max(from, offset);
        const qint64 end = std::min(to, offset + piece.size());
        if (begin < end && !take(QStringView(piece).sliced(begin - offset, end - begin)))
            return true;
        offset += piece.size();
        if (offset >= to)
            break;
    }
    return true;
}

SearchResult findText(const TextSource &source, const SearchQuery &query, SearchProgress *progress)
{
    const qint64 length = source.length();
    const qint64 n = query.text.size();
    if (n == 0 || n > length)
        return {};
    const Needle needle = prepare(query.text, query.matchCase);
    const qint64 p = std::clamp<qint64>(query.from, 0, length);
    // Starts before p: their matches end by p - 1 + n.
    const qint64 beforeLimit = std::min(length, p - 1 + n);
    if (progress)
        progress->total = query.wrap ? length + n : (query.backward ? beforeLimit : length - p);
    const auto run = [&](bool second) {
        const bool before = query.backward != second;
        return pass(source, needle, before ? 0 : p, before ? beforeLimit : length, query.backward,
                    progress);
    };
    SearchResult result = run(false);
    if (result.status == SearchResult::NotFound && query.wrap) {
        result = run(true);
        result.wrapped = result.status == SearchResult::Found;
    }
    return result;
}

} // namespace ostrel
