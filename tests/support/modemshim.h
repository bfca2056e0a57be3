#pragma once

#include <dlfcn.h>
#include <sys/ioctl.h>

namespace ostrel {

// The far end of a pty's modem lines, when the modem shim (modemshim.c) is preloaded into the
// test; present() is false otherwise, and a pty has no lines.
class ModemShim
{
public:
    struct Event
    {
        unsigned long request;
        long long monotonicNs;
        long argument;
    };

    ModemShim()
    {
        m_lines = find<int (*)(int)>("ostrel_modemshim_lines");
        m_setFar = find<int (*)(int, int)>("ostrel_modemshim_set_far");
        m_setCalls = find<int (*)(int)>("ostrel_modemshim_set_calls");
        m_events = find<int (*)(int, Event *, int)>("ostrel_modemshim_events");
    }

    bool present() const { return m_lines && m_setFar && m_setCalls && m_events; }
    // TIOCM_* bits of the pty of fd (either end) as the program would read them.
    int lines(int fd) const { return m_lines(fd); }
    // The far end puts CTS, DSR, DCD (TIOCM_CAR) and RI (TIOCM_RNG) as given.
    void setFar(int fd, int bits) const { m_setFar(fd, bits); }
    // How many calls have set DTR or RTS on the pty.
    int setCalls(int fd) const { return m_setCalls(fd); }
    // The break calls recorded on the pty, oldest first, up to 64.
    int events(int fd, Event *out, int most) const { return m_events(fd, out, most); }

private:
    template <typename F> static F find(const char *name)
    {
        return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
    }

    int (*m_lines)(int) = nullptr;
    int (*m_setFar)(int, int) = nullptr;
    int (*m_setCalls)(int) = nullptr;
    int (*m_events)(int, Event *, int) = nullptr;
};

} // namespace ostrel
