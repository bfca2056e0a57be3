#include "core/port/portthread.h"

#include "core/port/portreader.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace ostrel {
namespace {

// While the queue is full the port's thread looks for room this often: the owner makes room by
// taking input, and it never waits on this thread, so it gives no word of it.
constexpr int kFullQueuePollMs = 5;

struct PortFailure
{
    QSerialPort::SerialPortError error = QSerialPort::NoError;
    QString reason;
};

} // namespace

struct PortThread::Private
{
    Private(QSerialPort &p, QObject *r, Handlers h)
        : port(p)
        , receiver(r)
        , handlers(std::move(h))
    {}
    void onError(QSerialPort::SerialPortError error);
    void step();

    QSerialPort &port;
    QObject *const receiver;
    const Handlers handlers;
    QThread thread;
    // On the port's thread: the context of the calls and of the port's connections.
    QObject worker;
    // On the port's thread: the end of a pause or a hold, or the next look for room.
    QTimer timer;
    // Touched on the port's thread, or by the owner while a call holds that thread.
    PortReader *reader = nullptr;
    bool inCall = false;
    int generation = 0; // which reading a posted error belongs to
    std::vector<PortFailure> met;
};

// With the reason as it is now: by the time the owner hears of it, the port may have another.
void PortThread::Private::onError(QSerialPort::SerialPortError error)
{
    PortFailure failure{error, port.errorString()};
    if (inCall) {
        met.push_back(std::move(failure));
        return;
    }
    const int from = generation;
    QMetaObject::invokeMethod(
        receiver,
        [this, from, failure] {
            if (from == generation)
                handlers.error(failure.error, failure.reason);
        },
        Qt::QueuedConnection);
}

// What the Unix reader's loop does at each wake, for a source that Qt reads: the notice a hold
// kept back, then what Qt has read, as far as the queue has room and no pause is on.
void PortThread::Private::step()
{
    if (!reader)
        return;
    const PortReader::Wait wait = reader->nextWait();
    if (wait.stop)
        return;
    if (wait.notify && reader->m_callbacks.arrived)
        reader->m_callbacks.arrived();
    qint64 room = wait.room;
    while (wait.device && room > 0 && port.bytesAvailable() > 0) {
        // A read that empties Qt's buffer, or asks for more than it holds, has Qt start its next
        // read, which it leaves off while its buffer is full: reading goes on after a pause or a
        // full queue.
        const QByteArray bytes = port.read(std::min(room, PortReader::kReadChunkBytes));
        if (bytes.isEmpty())
            break;
        reader->append(bytes.constData(), bytes.size());
        room -= bytes.size();
    }
    int ms = wait.timeoutMs;
    if (room <= 0)
        ms = ms < 0 ? kFullQueuePollMs : std::min(ms, kFullQueuePollMs);
    if (ms >= 0)
        timer.start(ms);
}

PortThread::PortThread(QSerialPort &port, QObject *receiver, Handlers handlers)
    : d(std::make_unique<Private>(port, receiver, std::move(handlers)))
{
    // Qt reads ahead of the queue no further than this, so a full queue stops the reading.
    port.setReadBufferSize(PortReader::kReadChunkBytes);
    Private *p = d.get();
    d->timer.setSingleShot(true);
    QObject::connect(&d->timer, &QTimer::timeout, &d->worker, [p] { p->step(); });
    QObject::connect(&port, &QSerialPort::readyRead, &d->worker, [p] { p->step(); });
    QObject::connect(&port, &QSerialPort::errorOccurred, &d->worker,
                     [p](QSerialPort::SerialPortError error) { p->onError(error); });
    // By this name a profile tells its time from the window's.
    d->thread.setObjectName(QStringLiteral("port reader"));
    d->worker.moveToThread(&d->thread);
    d->timer.moveToThread(&d->thread);
    port.moveToThread(&d->thread);
    d->thread.start();
}

// The port comes home before the thread ends, so that it is destroyed where it lives.
PortThread::~PortThread()
{
    QThread *home = d->receiver->thread();
    Private *p = d.get();
    QMetaObject::invokeMethod(
        &d->worker,
        [p, home] {
            p->reader = nullptr;
            p->timer.stop();
            p->timer.moveToThread(home);
            p->worker.moveToThread(home);
            p->port.moveToThread(home);
        },
        Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

// What Qt has read since the port opened comes first.
bool PortThread::startReading(PortReader &reader)
{
    run([this, &reader] {
        d->reader = &reader;
        d->step();
    });
    return true;
}

void PortThread::stopReading()
{
    run([this] {
        if (!d->reader)
            return;
        d->reader = nullptr;
        d->timer.stop();
        ++d->generation;
    });
}

// The failures the call met are handled after it, on the owner's thread, as if in it: the owner
// sees them before the call's result, as where the port works on the owner's thread.
void PortThread::run(const std::function<void()> &f) const
{
    if (QThread::currentThread() == &d->thread) {
        f();
        return;
    }
    std::vector<PortFailure> met;
    Private *p = d.get();
    QMetaObject::invokeMethod(
        &d->worker,
        [p, &f, &met] {
            p->inCall = true;
            f();
            p->inCall = false;
            met.swap(p->met);
        },
        Qt::BlockingQueuedConnection);
    for (const PortFailure &failure : met)
        d->handlers.error(failure.error, failure.reason);
}

} // namespace ostrel
