/* Runs a command and reports what it cost, measured on the child itself.
 *
 * Usage: rusage [-n RUNS] [-o FILE] [-i FILE] PROGRAM [ARG...]
 *
 * Runs PROGRAM RUNS times (default 1), one after the other, with standard
 * input from -i FILE (default /dev/null) and standard output and error
 * appended to -o FILE (default /dev/null). For every run it prints one line:
 *
 *     STATUS WALL_S CPU_S MAXRSS_KIB
 *
 * STATUS is the exit status (128 + N when killed by signal N), WALL_S the
 * elapsed time from fork to reap, CPU_S user + system time and MAXRSS_KIB
 * the peak resident set, both from wait4() and so covering the child and
 * the descendants it waited for, but not this program.
 *
 * Exits 0 when every run could be started, 2 on a usage error or when fork
 * or exec failed.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval tv) { return (double)tv.tv_sec + (double)tv.tv_usec / 1e6; }

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void usage(void) {
    fputs("usage: rusage [-n RUNS] [-o FILE] [-i FILE] PROGRAM [ARG...]\n", stderr);
    exit(2);
}

int main(int argc, char** argv) {
    long runs = 1;
    const char* out_path = "/dev/null";
    const char* in_path = "/dev/null";
    int opt;
    while ((opt = getopt(argc, argv, "+n:o:i:")) != -1) {
        switch (opt) {
            case 'n': runs = strtol(optarg, NULL, 10); break;
            case 'o': out_path = optarg; break;
            case 'i': in_path = optarg; break;
            default: usage();
        }
    }
    if (optind >= argc || runs < 1) usage();
    char** command = argv + optind;

    for (long i = 0; i < runs; ++i) {
        /* The child's output must not mix with the lines printed here. */
        fflush(stdout);
        /* The exec error travels back through a close-on-exec pipe: an empty
         * read means the exec succeeded. */
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) {
            perror("rusage: pipe");
            return 2;
        }
        double start = now();
        pid_t pid = fork();
        if (pid < 0) {
            perror("rusage: fork");
            return 2;
        }
        if (pid == 0) {
            close(report[0]);
            int in = open(in_path, O_RDONLY);
            int out = open(out_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) {
                int e = errno;
                (void)!write(report[1], &e, sizeof e);
                _exit(127);
            }
            close(in);
            close(out);
            execvp(command[0], command);
            int e = errno;
            (void)!write(report[1], &e, sizeof e);
            _exit(127);
        }
        close(report[1]);
        int child_errno = 0;
        ssize_t got = read(report[0], &child_errno, sizeof child_errno);
        close(report[0]);

        int status = 0;
        struct rusage ru;
        while (wait4(pid, &status, 0, &ru) < 0) {
            if (errno != EINTR) {
                perror("rusage: wait4");
                return 2;
            }
        }
        double wall = now() - start;
        if (got == (ssize_t)sizeof child_errno) {
            fprintf(stderr, "rusage: cannot run %s: %s\n", command[0], strerror(child_errno));
            return 2;
        }
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        printf("%d %.6f %.6f %ld\n", code, wall, seconds(ru.ru_utime) + seconds(ru.ru_stime), ru.ru_maxrss);
    }
    return 0;
}
