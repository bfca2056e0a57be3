#pragma once

#include "core/history/receivespill.h"

#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace ostrel {

// The receive history as it was at one moment, kept whole while the store goes on; it can be
// read on any thread.
class ReceiveSnapshot
{
public:
    ReceiveSnapshot() = default;
    ReceiveSnapshot(std::vector<ReceiveBlock> blocks, std::shared_ptr<SpillFile> file,
                    qint64 length);

    qint64 length() const { return m_length; }
    // Exactly the text that copying all of it gives, as UTF-8, written in chunks, with stamps
    // as ReceiveStore::stampedMid puts them when stamps is true. progress gets the units
    // written so far and stops the writing when it returns false.
    bool writeUtf8(QIODevice &out, const std::function<bool(qint64)> &progress, QString *error,
                   bool stamps = false) const;

    // Calls f(block, data) for each block that holds some of [from, to), in order, with its
    // data read back wherever it lies (data.error set when the file could not give it); f
    // returns false to stop, and then so does this.
    bool forEachRun(qint64 from, qint64 to, ReadTimesToo times,
                    const std::function<bool(const ReceiveBlock &, const BlockData &)> &f) const;

private:
    friend class SnapshotReader;
    std::vector<ReceiveBlock> m_blocks;
    std::shared_ptr<SpillFile> m_file;
    qint64 m_length = 0;
};

} // namespace ostrel
