/*
 * A board behind a UART, for tests/windows/test-windows.sh: writes numbered lines to a terminal
 * at a steady rate, a piece every millisecond, without ever blocking, and counts what the
 * terminal would not take at once as lost, never to be sent again, as a UART drops what nobody
 * reads in time. What it did hand over goes to SENT-FILE too, to compare with what the program
 * shows. Built for this machine by the test, warnings as errors.
 *
 *   lossy-writer TERMINAL BYTES-PER-SECOND SECONDS SENT-FILE
 *
 * Prints "offered N lost N refusals N": bytes offered, bytes lost, and writes refused whole or
 * in part.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Lines of 16 bytes: 15 digits and a line feed. */
static void fill(char *piece, long size, long long *position)
{
    for (long i = 0; i < size; ++i, ++*position) {
        const long long line = *position / 16 + 1;
        const int column = (int)(*position % 16);
        if (column == 15) {
            piece[i] = '\n';
        } else {
            long long digits = line;
            for (int k = 14; k > column; --k)
                digits /= 10;
            piece[i] = (char)('0' + digits % 10);
        }
    }
}

static void after(struct timespec *at, long ns)
{
    at->tv_nsec += ns;
    while (at->tv_nsec >= 1000000000L) {
        at->tv_nsec -= 1000000000L;
        ++at->tv_sec;
    }
}

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: lossy-writer TERMINAL BYTES-PER-SECOND SECONDS SENT-FILE\n");
        return 2;
    }
    const long pieceBytes = atol(argv[2]) / 1000;
    const long pieces = atol(argv[3]) * 1000;
    const int fd = open(argv[1], O_WRONLY | O_NONBLOCK | O_NOCTTY);
    FILE *sent = fopen(argv[4], "wb");
    char *piece = malloc(pieceBytes > 0 ? (size_t)pieceBytes : 1);
    if (fd < 0 || !sent || !piece || pieceBytes <= 0) {
        fprintf(stderr, "lossy-writer: cannot start: %s\n", strerror(errno));
        return 2;
    }
    long long position = 0, offered = 0, lost = 0, refusals = 0;
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long n = 0; n < pieces; ++n) {
        fill(piece, pieceBytes, &position);
        const ssize_t wrote = write(fd, piece, (size_t)pieceBytes);
        if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
            fprintf(stderr, "lossy-writer: write: %s\n", strerror(errno));
            return 2;
        }
        const long taken = wrote > 0 ? (long)wrote : 0;
        fwrite(piece, 1, (size_t)taken, sent);
        offered += pieceBytes;
        lost += pieceBytes - taken;
        refusals += taken < pieceBytes;
        after(&next, 1000000L);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
    }
    fclose(sent);
    printf("offered %lld lost %lld refusals %lld\n", offered, lost, refusals);
    return 0;
}
