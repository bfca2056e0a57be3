#include "core/port/modemlines.h"

namespace ostrel {

namespace {

int indexOf(OutputLine line)
{
    return line == OutputLine::Dtr ? 0 : 1;
}

} // namespace

ModemLines::ModemLines(QObject *parent)
    : QObject(parent)
{
    m_breakTimer.setSingleShot(true);
    m_breakTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_breakTimer, &QTimer::timeout, this, &ModemLines::onBreakTimer);
}

// Some drivers set the lines but can't say how they stand (Wine's serial ports among them): for
// those, what was set last is the best word there is.
std::optional<bool> ModemLines::output(qintptr handle, OutputLine line) const
{
    const std::optional<bool> read = modemcalls::output(handle, line);
    return read ? read : m_kept[indexOf(line)];
}

bool ModemLines::setOutput(qintptr handle, OutputLine line, bool on)
{
    if (!modemcalls::setOutput(handle, line, on, &m_errorString))
        return false;
    m_kept[indexOf(line)] = on;
    return true;
}

std::optional<LineStates> ModemLines::states(qintptr handle) const
{
    return modemcalls::states(handle);
}

bool ModemLines::startBreak(qintptr handle)
{
    if (breakRunning())
        return false;
    if (!modemcalls::setBreak(handle, true, &m_errorString))
        return false;
    m_breakHandle = handle;
    m_breakClock.start();
    m_breakTimer.start(kBreakMs);
    return true;
}

// A timer may come a little early; the break is never shorter than promised.
void ModemLines::onBreakTimer()
{
    const qint64 left = kBreakMs - m_breakClock.elapsed();
    if (left > 0) {
        m_breakTimer.start(int(left));
        return;
    }
    endBreak();
}

void ModemLines::endBreak()
{
    if (!breakRunning())
        return;
    m_breakTimer.stop();
    // A device that went away takes its break with it; there is nothing to report.
    QString reason;
    (void)modemcalls::setBreak(m_breakHandle, false, &reason);
    m_breakHandle = kNoHandle;
    emit breakEnded();
}

void ModemLines::reapply(qintptr handle)
{
    for (OutputLine line : {OutputLine::Dtr, OutputLine::Rts}) {
        if (const std::optional<bool> on = m_kept[indexOf(line)])
            (void)modemcalls::setOutput(handle, line, *on, &m_errorString);
    }
}

void ModemLines::forget()
{
    m_kept[0].reset();
    m_kept[1].reset();
}

} // namespace ostrel
