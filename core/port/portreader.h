#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace ostrel {

// Drains an open serial device on a thread of its own into a queue, so that nothing the window's
// thread does (a relayout, a modal dialog, a debugger pause) leaves the device unread while the
// system's few tens of KiB fill up and a real UART starts dropping. The reader only reads: the
// port that opened the device keeps writing, setting and closing it on its own thread, and takes
// over reading for a moment when the reader meets an error, so that the error is told as that
// port tells it. A full queue stops the reading until there is room; nothing is ever dropped here.
//
// Where the system has no descriptor to wait on beside the port's own reads (Windows, whose port
// reads through overlapped calls of its own), start() refuses: there the port lives on a thread
// of its own (PortThread), which feeds what Qt reads into this queue, by the same rules.
class PortReader
{
public:
    static constexpr qint64 kDefaultQueueBytes = qint64(64) * 1024 * 1024;
    // What one read asks for: far more than a terminal hands over in one read.
    static constexpr qint64 kReadChunkBytes = 64 * 1024;
    // While notices are held, the reader naps between reads for as long as the source takes to
    // bring this much at its last rate, and never longer than kMaxNapMs: a pty takes only about
    // 20 KiB before its writer is refused, and a UART's driver not much more.
    static constexpr qint64 kNapBytes = 4 * 1024;
    static constexpr int kMaxNapMs = 8;

    // Both are called on the reader's thread, and must only post to the window's.
    struct Callbacks
    {
        // Bytes are queued and no notice of them is out: one is wanted.
        std::function<void()> arrived;
        // A read failed or the device hung up: the reader has stopped reading.
        std::function<void()> failed;
    };

    PortReader(qint64 queueBytes, Callbacks callbacks);
    ~PortReader();
    PortReader(const PortReader &) = delete;
    PortReader &operator=(const PortReader &) = delete;

    // Starts reading the descriptor, which the caller keeps open until stop(); false where the
    // reader can't run, and the caller reads the device itself.
    [[nodiscard]] bool start(qintptr handle);
    // Ends the reader: it never blocks on anything but a wait that the stop breaks, so this
    // returns at once. What was queued stays to be taken.
    void stop();
    bool running() const { return m_thread.joinable(); }
    // A descriptor that turns readable when the device hangs up or fails, and not for its data,
    // for the window's thread to watch while the reader runs: it learns of a loss as soon as it
    // would have by reading the device itself. -1 where the system has no such thing.
    qintptr hangUpHandle() const { return m_hangUp; }

    // Everything queued (most 0), or at most `most` bytes of it.
    QByteArray take(qint64 most = 0);
    void clear() { (void)take(); }
    qint64 queuedBytes() const;
    // What the last read brought: a long one means a source that brings more than a pause holds.
    qint64 lastReadBytes() const;
    // The notice asked for by arrived() was delivered: the next arrival asks again.
    void delivered();
    // If nothing is queued, no notice is given for ms, so that what a board sends in many small
    // pieces comes in one notice, and the reader reads it in few reads (see kNapBytes). The
    // reader keeps the time itself, so a stalled window's thread never stretches the hold.
    void holdNoticesIfEmpty(int ms);

private:
    friend class PortThread;
    using SteadyClock = std::chrono::steady_clock;
    // What the reader waits for next.
    struct Wait
    {
        bool stop = false;
        bool device = false; // watch the device; otherwise only the wake-up
        int timeoutMs = -1;
        qint64 room = 0;
        bool notify = false; // a hold ended with bytes queued
    };
    Wait nextWait();
    bool mayRead();
    void run();
    // Reads what the device has; false when the device failed and the reader stops.
    bool readOnce(char *buffer, qint64 room, short events);
    void append(const char *bytes, qint64 size);
    void fail();
    void wake();
    bool openWake();
    void closeWake();
    void watchHangUp();

    const qint64 m_bound;
    const Callbacks m_callbacks;
    qintptr m_device = -1;
    int m_wake[2] = {-1, -1};
    qintptr m_hangUp = -1;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    QByteArray m_queue;
    qint64 m_lastRead = 0;
    bool m_stopping = false;
    bool m_failed = false;
    bool m_noticeOut = false;
    bool m_holding = false;
    SteadyClock::time_point m_holdEnd;
    SteadyClock::time_point m_napEnd;
    SteadyClock::time_point m_lastReadAt;
    SteadyClock::duration m_nap = std::chrono::milliseconds(kMaxNapMs);
};

} // namespace ostrel
