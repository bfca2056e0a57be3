#include "core/port/portthread.h"

namespace ostrel {

// The port works on its owner's thread, and its signals come straight to the handlers.
struct PortThread::Private
{
};

PortThread::PortThread(QSerialPort &port, QObject *receiver, Handlers handlers)
{
    QObject::connect(&port, &QSerialPort::errorOccurred, receiver,
                     [&port, error = handlers.error](QSerialPort::SerialPortError code) {
                         error(code, port.errorString());
                     });
    QObject::connect(&port, &QSerialPort::readyRead, receiver, handlers.readyRead);
}

PortThread::~PortThread() = default;

bool PortThread::startReading(PortReader &)
{
    return false;
}

void PortThread::stopReading() {}

void PortThread::run(const std::function<void()> &f) const
{
    f();
}

} // namespace ostrel
