/*
 * Modem lines for pseudo-terminals, which have none: a library preloaded into a test (or into
 * the program, for a look by hand) that answers the modem-line calls on a pty's descriptor, master
 * or slave, from lines of its own, one set per pty, shared by its two ends.
 *
 *   TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC   DTR and RTS as set; CTS, DSR, DCD and RI as the far
 *                                            end sets them
 *   TIOCSBRK, TIOCCBRK, TCSBRK, TCSBRKP      recorded with their times
 *
 * A pty's lines are as a real port's open leaves them, DTR and RTS up; a close of the slave
 * drops them, as a real port's close does (a pty has no HUPCL to say so, a serial port has it by
 * default), and the next call from a slave raises them again, as the next open would. Closing the
 * master ends the pty, and a new pty of the same number starts afresh. Every other call goes to the
 * system.
 *
 * The far end, in the same process, through the functions below (found with dlsym); from
 * another process, through files named by the environment:
 *   OSTREL_MODEMSHIM_LINES  a file of words among CTS DSR DCD RI: the far end's lines on every
 *                           pty, read again at each TIOCMGET (no file: none up)
 *   OSTREL_MODEMSHIM_LOG    a file that each change of DTR or RTS and each break is added to, a
 *                           line each: monotonic milliseconds, the pty's number, what happened
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#define SHIM_PTYS 64
#define SHIM_EVENTS 64
#define SHIM_OUTPUT (TIOCM_DTR | TIOCM_RTS)
#define SHIM_FAR (TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG)

/* One recorded break call: the request, its time, and its argument (TCSBRK's duration). */
struct ostrel_modemshim_event
{
    unsigned long request;
    long long monotonic_ns;
    long argument;
};

struct pty_lines
{
    int used;
    int number;
    int bits;
    int dropped; /* a close of the slave dropped DTR and RTS */
    int set_calls;
    int events;
    struct ostrel_modemshim_event event[SHIM_EVENTS];
};

static struct pty_lines ptys[SHIM_PTYS];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int (*real_ioctl)(int, unsigned long, ...);
static int (*real_close)(int);

static void find_real(void)
{
    if (!real_ioctl)
        real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    if (!real_close)
        real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
}

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* The pty's number, and whether fd is its master; -1 for anything else. */
static int pty_of(int fd, int *master)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return -1;
    const unsigned int major_number = major(st.st_rdev);
    if (major_number >= 136 && major_number <= 143) {
        *master = 0;
        return (int)((major_number - 136) * 256 + minor(st.st_rdev));
    }
    int number = -1;
    if (major_number == 5 && minor(st.st_rdev) == 2 && real_ioctl(fd, TIOCGPTN, &number) == 0) {
        *master = 1;
        return number;
    }
    return -1;
}

/* Under the lock. */
static struct pty_lines *lines_of(int number, int create)
{
    struct pty_lines *free_slot = NULL;
    for (int i = 0; i < SHIM_PTYS; ++i) {
        if (ptys[i].used && ptys[i].number == number)
            return &ptys[i];
        if (!ptys[i].used && !free_slot)
            free_slot = &ptys[i];
    }
    if (!create || !free_slot)
        return NULL;
    memset(free_slot, 0, sizeof *free_slot);
    free_slot->used = 1;
    free_slot->number = number;
    free_slot->bits = SHIM_OUTPUT;
    return free_slot;
}

static void log_line(int number, const char *what)
{
    const char *path = getenv("OSTREL_MODEMSHIM_LOG");
    if (!path || !*path)
        return;
    FILE *log = fopen(path, "a");
    if (!log)
        return;
    fprintf(log, "%lld %d %s\n", now_ns() / 1000000, number, what);
    fclose(log);
}

static int far_from_file(int bits)
{
    const char *path = getenv("OSTREL_MODEMSHIM_LINES");
    if (!path || !*path)
        return bits;
    char text[256] = "";
    FILE *file = fopen(path, "r");
    if (file) {
        const size_t n = fread(text, 1, sizeof text - 1, file);
        text[n] = '\0';
        fclose(file);
    }
    int far = 0;
    far |= strstr(text, "CTS") ? TIOCM_CTS : 0;
    far |= strstr(text, "DSR") ? TIOCM_DSR : 0;
    far |= strstr(text, "DCD") ? TIOCM_CAR : 0;
    far |= strstr(text, "RI") ? TIOCM_RNG : 0;
    return (bits & ~SHIM_FAR) | far;
}

static void set_output(struct pty_lines *pty, int bits)
{
    const int before = pty->bits;
    pty->bits = (pty->bits & ~SHIM_OUTPUT) | (bits & SHIM_OUTPUT);
    ++pty->set_calls;
    if (pty->bits == before)
        return;
    char what[32];
    snprintf(what, sizeof what, "DTR=%d RTS=%d", !!(pty->bits & TIOCM_DTR),
             !!(pty->bits & TIOCM_RTS));
    log_line(pty->number, what);
}

static void record(struct pty_lines *pty, unsigned long request, long argument)
{
    if (pty->events < SHIM_EVENTS) {
        struct ostrel_modemshim_event *e = &pty->event[pty->events++];
        e->request = request;
        e->monotonic_ns = now_ns();
        e->argument = argument;
    }
    char what[32];
    if (request == TIOCSBRK || request == TIOCCBRK)
        snprintf(what, sizeof what, "break %s", request == TIOCSBRK ? "on" : "off");
    else
        snprintf(what, sizeof what, "break %ld", argument);
    log_line(pty->number, what);
}

/* Under the lock: the answer to one modem-line call. */
static int answer(struct pty_lines *pty, unsigned long request, void *argument)
{
    switch (request) {
    case TIOCMGET:
        pty->bits = far_from_file(pty->bits);
        *(int *)argument = pty->bits;
        return 0;
    case TIOCMSET:
        set_output(pty, *(const int *)argument);
        return 0;
    case TIOCMBIS:
        set_output(pty, pty->bits | *(const int *)argument);
        return 0;
    case TIOCMBIC:
        set_output(pty, pty->bits & ~*(const int *)argument);
        return 0;
    default:
        record(pty, request, (long)(intptr_t)argument);
        return 0;
    }
}

static int is_modem_call(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC
           || request == TIOCSBRK || request == TIOCCBRK || request == TCSBRK || request == TCSBRKP;
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list list;
    va_start(list, request);
    void *argument = va_arg(list, void *);
    va_end(list);
    find_real();
    int master = 0;
    const int number = is_modem_call(request) ? pty_of(fd, &master) : -1;
    if (number < 0)
        return real_ioctl(fd, request, argument);
    /* TCSBRK with 0 is tcsendbreak's break; with anything else it is tcdrain's wait. */
    if (request == TCSBRK && (intptr_t)argument != 0)
        return real_ioctl(fd, request, argument);
    pthread_mutex_lock(&lock);
    struct pty_lines *pty = lines_of(number, 1);
    int result = -1;
    if (pty) {
        if (!master && pty->dropped) {
            pty->dropped = 0;
            pty->bits |= SHIM_OUTPUT;
        }
        result = answer(pty, request, argument);
    }
    pthread_mutex_unlock(&lock);
    if (!pty)
        errno = ENOMEM;
    return result;
}

int close(int fd)
{
    find_real();
    const int saved = errno;
    int master = 0;
    const int number = pty_of(fd, &master);
    if (number >= 0) {
        pthread_mutex_lock(&lock);
        struct pty_lines *pty = lines_of(number, 0);
        if (pty && master)
            pty->used = 0;
        else if (pty) {
            pty->bits &= ~SHIM_OUTPUT;
            pty->dropped = 1;
        }
        pthread_mutex_unlock(&lock);
    }
    errno = saved;
    return real_close(fd);
}

/* The far end, in process. Each takes a descriptor of the pty, either end, and returns -1 for
 * one that is no pty. */

/* The pty's lines with the lock held, or NULL (and no lock) for a descriptor that is no pty. */
static struct pty_lines *lock_far_end(int fd)
{
    find_real();
    int master = 0;
    const int number = pty_of(fd, &master);
    if (number < 0)
        return NULL;
    pthread_mutex_lock(&lock);
    struct pty_lines *pty = lines_of(number, 1);
    if (!pty)
        pthread_mutex_unlock(&lock);
    return pty;
}

/* The lines as the program would read them now. */
int ostrel_modemshim_lines(int fd)
{
    struct pty_lines *pty = lock_far_end(fd);
    if (!pty)
        return -1;
    const int bits = far_from_file(pty->bits);
    pthread_mutex_unlock(&lock);
    return bits;
}

/* Puts the far end's lines (TIOCM_CTS, TIOCM_DSR, TIOCM_CAR, TIOCM_RNG) as given. */
int ostrel_modemshim_set_far(int fd, int bits)
{
    struct pty_lines *pty = lock_far_end(fd);
    if (!pty)
        return -1;
    pty->bits = (pty->bits & ~SHIM_FAR) | (bits & SHIM_FAR);
    pthread_mutex_unlock(&lock);
    return 0;
}

/* How many calls have set DTR or RTS on the pty. */
int ostrel_modemshim_set_calls(int fd)
{
    struct pty_lines *pty = lock_far_end(fd);
    if (!pty)
        return -1;
    const int calls = pty->set_calls;
    pthread_mutex_unlock(&lock);
    return calls;
}

/* Copies up to `most` of the break calls recorded on the pty, oldest first; returns how many. */
int ostrel_modemshim_events(int fd, struct ostrel_modemshim_event *out, int most)
{
    struct pty_lines *pty = lock_far_end(fd);
    if (!pty)
        return -1;
    int n = 0;
    for (; n < pty->events && n < most; ++n)
        out[n] = pty->event[n];
    pthread_mutex_unlock(&lock);
    return n;
}
