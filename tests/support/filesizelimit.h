#pragma once

#include <csignal>
#include <sys/resource.h>

// Lowers this process's file size limit while it lives. A write across the limit then writes
// less than asked and the next one fails with EFBIG, as on a disk that fills up, without root
// or a file system of its own; the signal that would end the process meanwhile is ignored.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &m_saved) != 0)
            return;
        m_previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        m_valid = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_valid)
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
        if (m_previousSignal != SIG_ERR)
            std::signal(SIGXFSZ, m_previousSignal);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isValid() const { return m_valid; }

private:
    rlimit m_saved = {};
    void (*m_previousSignal)(int) = SIG_ERR;
    bool m_valid = false;
};
