#pragma once

#include <QSerialPort>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace ostrel {

class PortReader;

// The thread a QSerialPort does its work on, and how its owner reaches it.
//
// On Unix that is the owner's own thread: a call runs at once, the port's signals come as they
// are emitted, and reading is left to PortReader, which waits on the descriptor itself.
//
// On Windows Qt reads through overlapped calls whose completions are handled on the port's
// thread, and a read is started again only once the last one has been handled there; the
// system has no descriptor that a second reader could wait on beside them. So there the port
// lives on a thread of its own, which waits on nothing but the port: a call runs on it while
// the caller waits, briefly, and while reading it moves what Qt has read into a PortReader's
// queue as it comes, so that nothing holding the owner's thread leaves the device unread.
class PortThread
{
public:
    struct Handlers
    {
        // A failure the port reported, with its reason as the port gave it then. Those a call
        // meets are handled as the call returns, in order; the rest come in order with the
        // reader's notices.
        std::function<void(QSerialPort::SerialPortError error, const QString &reason)> error;
        // Qt read the device for the owner (where the port is read on the owner's thread).
        std::function<void()> readyRead;
    };

    // The handlers run on the receiver's thread, which owns this and makes every call.
    PortThread(QSerialPort &port, QObject *receiver, Handlers handlers);
    ~PortThread();
    PortThread(const PortThread &) = delete;
    PortThread &operator=(const PortThread &) = delete;

    // Runs f where the port works and returns what it returns.
    template <typename F> auto call(F f) const -> decltype(f())
    {
        using Result = decltype(f());
        if constexpr (std::is_void_v<Result>) {
            run(f);
        } else {
            std::optional<Result> result;
            run([&] { result.emplace(f()); });
            return std::move(*result);
        }
    }

    // From now on what the open port reads goes into reader's queue, with reader's notices;
    // false where the reader reads the descriptor itself (PortReader::start).
    [[nodiscard]] bool startReading(PortReader &reader);
    // Once this returns nothing more reaches the queue, and no error met before it is handled.
    void stopReading();

private:
    void run(const std::function<void()> &f) const;

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ostrel
