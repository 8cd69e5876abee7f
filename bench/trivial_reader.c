/* The yardstick for the console monitor's cost: the least a program that
 * watches this machine at the monitor's cadence has to do. Every 500 ms it
 * reads /proc/stat, /proc/meminfo, /proc/diskstats and every /proc/PID/stat
 * (open, read to the end, close) and keeps nothing. Runs until killed. */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

static char buf[65536];

static void read_whole(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
}

int main(void) {
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        read_whole("/proc/stat");
        read_whole("/proc/meminfo");
        read_whole("/proc/diskstats");
        DIR* d = opendir("/proc");
        if (d) {
            struct dirent* e;
            char path[64];
            while ((e = readdir(d)) != NULL) {
                if (!isdigit((unsigned char)e->d_name[0])) continue;
                snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
                read_whole(path);
            }
            closedir(d);
        }
        next.tv_nsec += 500 * 1000 * 1000;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            next.tv_sec += 1;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
    }
}
