#pragma once

#include "app/terminal.h"
#include "core/port/comm1.h"
#include "form/counters.h"
#include "form/form1.h"
#include "messagerecorder.h"
#include "ptypair.h"
#include "ptyseams.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace ostrel {

// The whole program with a pty as its board. The port writes out from the event loop, so what
// reaches the board is collected while the loop runs.
struct TerminalFixture
{
    PtyPair pty;
    MessageRecorder messages;
    std::unique_ptr<Terminal> terminal;

    // With a clock, the program reads the time from it instead of the system's.
    explicit TerminalFixture(Clock clock = {})
    {
        TerminalSeams seams = seamsOnDevice(pty.slavePath(), messages);
        seams.clock = std::move(clock);
        terminal = std::make_unique<Terminal>(std::move(seams));
    }

    Form1 &form() const { return terminal->form(); }
    Comm1 &comm() const { return terminal->comm(); }
    qint64 sendCounter() const { return counterValue(*form().label11()); }

    [[nodiscard]] bool openPort()
    {
        form().command5()->click();
        return comm().portOpen();
    }

    // What reaches the board, waiting until at least `atLeast` bytes are in.
    QByteArray collect(int atLeast, int timeoutMs = 10000)
    {
        QByteArray got = pty.readAvailable();
        QDeadlineTimer deadline(timeoutMs);
        while (got.size() < atLeast && !deadline.hasExpired()) {
            QTest::qWait(5);
            got += pty.readAvailable();
        }
        return got;
    }

    // What reaches the board while the event loop runs for a while.
    QByteArray settle(int ms = 200)
    {
        QTest::qWait(ms);
        return pty.readAvailable();
    }
};

} // namespace ostrel
