#include "core/send/filesender.h"

#include "core/port/comm1.h"
#include "core/send/filesenderreader.h"
#include "core/texts.h"

#include <QScopedValueRollback>

#include <algorithm>

namespace ostrel {

FileSender::FileSender(Comm1 &comm, QObject *parent)
    : QObject(parent)
    , m_comm(comm)
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &FileSender::onTick);
    connect(&m_comm, &Comm1::outputWritten, this, &FileSender::onWritten);
    connect(&m_comm, &Comm1::deviceLost, this, &FileSender::onDeviceLost);
    // A close by the user ends the send at once rather than at the next tick. Queued, so that a
    // lost device has been told as lost first, and its reason is the one given.
    connect(
        &m_comm, &Comm1::portOpenChanged, this,
        [this](bool open) {
            if (!open && m_reader)
                pump();
        },
        Qt::QueuedConnection);
}

FileSender::~FileSender() = default;

bool FileSender::start(const QString &path)
{
    if (m_reader)
        return false;
    m_chunk.clear();
    m_offset = 0;
    m_status = {};
    m_ledger = {};
    m_rate = {};
    m_handed = m_gone = 0;
    m_total = -1;
    m_lastProgressMs = -1;
    m_clock.start();
    // Posted from the reader's thread. The reader stops posting before it is let go, which is
    // before this sender goes; a notice still queued from a reader let go only looks again.
    m_reader = std::make_unique<FileSenderReader>(path, [this] {
        QMetaObject::invokeMethod(this, &FileSender::onReader, Qt::QueuedConnection);
    });
    m_tick.start();
    return true;
}

void FileSender::cancel()
{
    if (m_reader)
        finish(Outcome::Cancelled, m_handed, {});
}

qint64 FileSender::msecsLeft() const
{
    if (m_total < 0)
        return -1;
    return m_rate.msecsLeft(m_total - m_gone);
}

void FileSender::onReader()
{
    if (m_reader)
        pump();
}

void FileSender::onWritten()
{
    if (m_reader)
        pump();
}

void FileSender::onTick()
{
    if (!m_reader)
        return;
    pump();
    if (m_reader)
        tellProgress(false);
}

void FileSender::onDeviceLost()
{
    if (m_reader)
        finish(Outcome::Failed, m_gone, texts::kFileSendDeviceLostReason);
}

void FileSender::gone(qint64 bytes)
{
    if (bytes <= 0)
        return;
    m_gone += bytes;
    m_rate.add(m_clock.elapsed(), m_gone);
    tellProgress(false);
}

// Hands on what the line has room for, and ends the send when it is all gone or can't go on.
void FileSender::pump()
{
    // A port that told of a write from inside setOutput must not hand the same piece on twice.
    if (m_pumping)
        return;
    const QScopedValueRollback pumping(m_pumping, true);
    if (!m_comm.portOpen()) {
        finish(Outcome::Failed, m_gone,
               m_comm.awaitingDevice() ? texts::kFileSendDeviceLostReason
                                       : texts::kFileSendPortClosedReason);
        return;
    }
    gone(m_ledger.settle(m_comm.pendingOutputBytes()));
    while (fetch()) {
        if (!handOn())
            return;
    }
    // Waiting for room on the line, or for the reader.
    if (m_offset < m_chunk.size())
        return;
    if (!m_status.error.isEmpty())
        finish(Outcome::Failed, m_handed, texts::fileSendReadFailedReason(m_status.error));
    else if (m_status.atEnd && m_ledger.ownWaiting() == 0)
        finish(Outcome::Done, m_handed, {});
}

// True while there is a chunk to hand on and room for some of it. The reader's status is the
// one seen with the last chunk taken, or with none.
bool FileSender::fetch()
{
    if (m_offset >= m_chunk.size()) {
        m_status = m_reader->take(&m_chunk);
        m_offset = 0;
        if (m_total < 0 && m_status.size >= 0)
            m_total = m_status.size;
        if (m_chunk.isEmpty())
            return false;
    }
    return m_comm.pendingOutputBytes() < m_comm.maxPendingOutputBytes();
}

// One piece of the chunk, as much as the bound leaves room for; false when the send ended.
bool FileSender::handOn()
{
    const qint64 pending = m_comm.pendingOutputBytes();
    const qint64 room = m_comm.maxPendingOutputBytes() - pending;
    const qsizetype piece = qsizetype(std::min<qint64>(room, m_chunk.size() - m_offset));
    const QByteArray bytes =
        m_offset == 0 && piece == m_chunk.size() ? m_chunk : m_chunk.mid(m_offset, piece);
    // Into the ledger first: the port may write, and tell of it, before setOutput returns.
    m_ledger.handed(piece, pending);
    if (!m_comm.setOutput(bytes)) {
        if (m_comm.portOpen())
            finish(Outcome::Failed, m_gone, m_comm.errorString());
        else
            finish(Outcome::Failed, m_gone, texts::kFileSendPortClosedReason);
        return false;
    }
    m_handed += piece;
    m_offset += piece;
    return true;
}

void FileSender::tellProgress(bool now)
{
    const qint64 ms = m_clock.elapsed();
    if (!now && m_lastProgressMs >= 0 && ms - m_lastProgressMs < kProgressMs)
        return;
    m_lastProgressMs = ms;
    emit progressed(m_gone, m_total);
}

void FileSender::finish(Outcome outcome, qint64 sent, const QString &reason)
{
    m_tick.stop();
    m_reader.reset();
    m_chunk.clear();
    m_offset = 0;
    m_gone = sent;
    if (m_total < 0 && outcome == Outcome::Done)
        m_total = sent;
    tellProgress(true);
    emit finished(outcome, sent, reason);
}

} // namespace ostrel
