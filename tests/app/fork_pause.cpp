// A test fixture, loaded into the app with LD_PRELOAD: after each fork() the app (the parent)
// stands still for QUILLON_TEST_FORK_PAUSE_MS milliseconds, as a thread that has just started
// a process can wait for a core on a busy machine. Only a program named "quillon" pauses; the
// processes it starts (which inherit the preload) do not.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

long pauseMilliseconds = 0;

__attribute__((constructor)) void readSettings()
{
    char exe[4096];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return;
    exe[length] = '\0';
    const char *name = std::strrchr(exe, '/');
    if (std::strcmp(name ? name + 1 : exe, "quillon") != 0)
        return;
    if (const char *value = std::getenv("QUILLON_TEST_FORK_PAUSE_MS"))
        pauseMilliseconds = std::strtol(value, nullptr, 10);
}

} // namespace

extern "C" pid_t fork()
{
    using Fork = pid_t (*)();
    static const Fork realFork = reinterpret_cast<Fork>(::dlsym(RTLD_NEXT, "fork"));
    const pid_t pid = realFork();
    if (pid > 0 && pauseMilliseconds > 0) {
        timespec left = {pauseMilliseconds / 1000, (pauseMilliseconds % 1000) * 1000000};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    return pid;
}
