#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <functional>

namespace ostrel {

// Text to search, handed over in pieces in order: a history held in blocks, some of them on
// disk, is never copied whole. Positions count UTF-16 units.
class TextSource
{
public:
    virtual ~TextSource() = default;
    virtual qint64 length() const = 0;
    // Calls take with consecutive pieces that together are the units [from, to), until it
    // returns false. A piece is valid only during its call. False when part of the text could
    // not be read.
    virtual bool read(qint64 from, qint64 to,
                      const std::function<bool(QStringView piece)> &take) const = 0;
};

// Pieces held in memory, as they were given.
class TextPieces : public TextSource
{
public:
    explicit TextPieces(QStringList pieces);
    qint64 length() const override { return m_length; }
    bool read(qint64 from, qint64 to,
              const std::function<bool(QStringView piece)> &take) const override;

private:
    QStringList m_pieces;
    qint64 m_length = 0;
};

struct SearchQuery
{
    QString text;
    bool matchCase = false;
    // Forward: the first match starting at `from` or after. Backward: the last one starting
    // before `from`. Either goes round the end to the other side when there is none.
    bool backward = false;
    bool wrap = true;
    qint64 from = 0;
};

struct SearchResult
{
    enum Status { Found, NotFound, Cancelled, ReadFailed };
    Status status = NotFound;
    qint64 start = -1;
    qint64 length = 0;
    bool wrapped = false; // found only by going round the end
};

// What a search running elsewhere reports while it runs, and how it is stopped.
struct SearchProgress
{
    std::atomic<bool> cancelled{false};
    std::atomic<qint64> done{0};  // units looked at so far
    std::atomic<qint64> total{0}; // units it will look at, at most
};

// Searches on the calling thread. A match never begins or ends inside a surrogate pair;
// without matchCase, characters compare by their case folding.
SearchResult findText(const TextSource &source, const SearchQuery &query,
                      SearchProgress *progress = nullptr);

} // namespace ostrel

Q_DECLARE_METATYPE(ostrel::SearchResult)
