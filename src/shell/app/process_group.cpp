// quillon-process-group PROGRAM [ARGUMENT...]
//
// Runs PROGRAM in a process group of its own. The web engine starts its zygote processes
// through it, so that a Ctrl+C in the terminal (SIGINT to the app's whole process group)
// cannot end a zygote while the app is still waiting for it to start: the app handles its
// own SIGINT and ends its helpers as it quits.
//
// The app starts the web engine with SIGINT blocked, so a Ctrl+C that reached this process
// before it left the app's group is still pending here: it is dropped before PROGRAM runs
// (a pending signal outlives exec and would end PROGRAM as soon as it unblocks it).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fputs("usage: quillon-process-group PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    // Without a group of its own PROGRAM still runs, as it would have without this program.
    if (::setpgid(0, 0) != 0)
        std::fprintf(stderr, "quillon-process-group: cannot start a process group: %s\n", std::strerror(errno));

    // Ignoring a signal discards it where it is pending; PROGRAM then gets the default action
    // and an unblocked SIGINT, as it would have had.
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &action, nullptr);
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &action, nullptr);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);

    ::execv(argv[1], argv + 1);
    std::fprintf(stderr, "quillon-process-group: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
