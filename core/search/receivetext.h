#pragma once

#include "core/history/receivesnapshot.h"
#include "core/search/textmatch.h"

namespace ostrel {

// The receive history as it was at one moment, as text to search on any thread: each block
// handed over as the units shown, a piece at a time (Latin-1 widened, hex bytes as their
// digits), and what lies on disk read back from the spill file as it is reached.
class ReceiveText : public TextSource
{
public:
    explicit ReceiveText(ReceiveSnapshot snapshot);

    qint64 length() const override { return m_snapshot.length(); }
    // False when a part on disk can't be read back.
    bool read(qint64 from, qint64 to,
              const std::function<bool(QStringView piece)> &take) const override;

private:
    class Reader;
    ReceiveSnapshot m_snapshot;
};

} // namespace ostrel
