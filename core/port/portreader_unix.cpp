#include "core/port/portreader.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <vector>

#ifdef __linux__
#include <sys/epoll.h>
#endif

namespace ostrel {

bool PortReader::start(qintptr handle)
{
    stop();
    if (!openWake())
        return false;
    m_device = handle;
    watchHangUp();
    m_thread = std::thread([this] { run(); });
    return true;
}

// An epoll set that asks for no event at all still reports a hang-up and an error.
void PortReader::watchHangUp()
{
#ifdef __linux__
    const int watch = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event none{};
    none.data.fd = int(m_device);
    if (watch >= 0 && ::epoll_ctl(watch, EPOLL_CTL_ADD, int(m_device), &none) == 0) {
        m_hangUp = watch;
        return;
    }
    if (watch >= 0)
        ::close(watch);
#endif
}

void PortReader::run()
{
    // By this name a profile or the benchmarks tell its time from the window's.
    ::pthread_setname_np(::pthread_self(), "port reader");
    std::vector<char> buffer(kReadChunkBytes);
    for (;;) {
        const Wait wait = nextWait();
        if (wait.stop)
            return;
        if (wait.notify && m_callbacks.arrived)
            m_callbacks.arrived();
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {int(m_device), POLLIN, 0}};
        if (::poll(fds, wait.device ? 2 : 1, wait.timeoutMs) < 0 && errno != EINTR)
            fds[1].revents = POLLERR; // nothing to wait on: the port is told
        if (fds[0].revents) {
            char drained[64];
            while (::read(m_wake[0], drained, sizeof drained) > 0) {
            }
        }
        if (!wait.device || !fds[1].revents || !mayRead())
            continue;
        if (!readOnce(buffer.data(), std::min(wait.room, kReadChunkBytes), fds[1].revents))
            fail();
    }
}

// A terminal in raw mode reads 0 bytes when it has none, so only a hang-up or an error beside an
// empty read means the device is gone.
bool PortReader::readOnce(char *buffer, qint64 room, short events)
{
    const ssize_t got = ::read(int(m_device), buffer, size_t(room));
    if (got > 0) {
        append(buffer, got);
        return true;
    }
    if (got < 0 && errno != EAGAIN && errno != EINTR)
        return false;
    return !(events & (POLLHUP | POLLERR | POLLNVAL));
}

void PortReader::wake()
{
    if (m_wake[1] >= 0) {
        const char byte = 1;
        (void)!::write(m_wake[1], &byte, 1);
    }
}

bool PortReader::openWake()
{
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) == 0)
        return true;
    m_wake[0] = m_wake[1] = -1;
    return false;
}

void PortReader::closeWake()
{
    for (int &fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (m_hangUp >= 0)
        ::close(int(m_hangUp));
    m_hangUp = -1;
}

} // namespace ostrel
