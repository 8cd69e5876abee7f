// A stand-in game for the frame probe: loads the shipped probe library and
// presents through its exported glXSwapBuffers (no libGL behind it), one
// frame a millisecond.
//   probe_host <probe library> <frames> <default|handler|ignore|nondumpable|fork>
// default: SIGTERM and SIGINT keep their default action; handler: the game
// handles SIGTERM itself (it quits its loop and ends with code 7); ignore:
// the game ignores SIGINT; nondumpable: the game makes itself not dumpable
// (as set-id programs are) before its first frame; fork: a quarter of the way
// the game forks, and parent and child both present the rest (the parent
// waits for the child and ends with code 6 when the child did not end well).
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
volatile sig_atomic_t g_quit = 0;
void on_term(int) { g_quit = 1; }
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const long frames = std::atol(argv[2]);
    if (std::strcmp(argv[3], "handler") == 0) {
        struct sigaction a {};
        a.sa_handler = on_term;
        sigemptyset(&a.sa_mask);
        sigaction(SIGTERM, &a, nullptr);
    } else if (std::strcmp(argv[3], "ignore") == 0) {
        signal(SIGINT, SIG_IGN);
    } else if (std::strcmp(argv[3], "nondumpable") == 0) {
        if (prctl(PR_SET_DUMPABLE, 0) != 0) return 5;
    }
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    using Swap = void (*)(void*, unsigned long);
    auto swap = reinterpret_cast<Swap>(dlsym(lib, "glXSwapBuffers"));
    if (!swap) return 4;
    const timespec pause{0, 1'000'000};
    const bool forks = std::strcmp(argv[3], "fork") == 0;
    pid_t child = -1;
    for (long i = 0; i < frames && !g_quit; ++i) {
        if (forks && i == frames / 4) child = fork();
        swap(nullptr, 0);
        nanosleep(&pause, nullptr);
    }
    if (child > 0) {
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 6;
    }
    return g_quit ? 7 : 0;
}
