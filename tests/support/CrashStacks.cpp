#include "support/CrashStacks.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace QuillonTest {
namespace {

constexpr std::array<int, 6> kFatalSignals{SIGABRT, SIGTRAP, SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr const char *kTimeout = "/usr/bin/timeout";
constexpr const char *kGdb = "/usr/bin/gdb";
constexpr off_t kTailBytes = 8192;

// Made before any crash: the handler may not allocate.
int reportFd = -1;   // the standard error the process started with
char pidText[16];

void writeAll(const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(reportFd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= size_t(written);
    }
}

void writeText(const char *text)
{
    writeAll(text, std::strlen(text));
}

bool sameFile(int a, int b)
{
    struct stat first = {};
    struct stat second = {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

// The end of the file that standard error points at now (the log), where a failed check, a fatal
// message or the allocator's complaint went.
void copyLogTail()
{
    if (sameFile(STDERR_FILENO, reportFd))
        return;
    const int log = ::open("/proc/self/fd/2", O_RDONLY | O_CLOEXEC);
    if (log < 0)
        return;
    struct stat status = {};
    if (::fstat(log, &status) == 0 && S_ISREG(status.st_mode)) {
        writeText("--- the end of the log (standard error) ---\n");
        char buffer[4096];
        off_t offset = status.st_size > kTailBytes ? status.st_size - kTailBytes : 0;
        for (;;) {
            const ssize_t read = ::pread(log, buffer, sizeof buffer, offset);
            if (read <= 0)
                break;
            writeAll(buffer, size_t(read));
            offset += read;
        }
        writeText("\n--- end of the log ---\n");
    }
    ::close(log);
}

// Only what is safe in a signal handler, and no fork(): its handlers take the allocator's locks,
// which the crash may hold. The signal's action is the default again (SA_RESETHAND), so raising
// it once more ends the process the way the crash would have.
extern "C" void onFatalSignal(int signalNumber)
{
    writeText("\n*** The test process received a fatal signal. ***\n");
    copyLogTail();
    writeText("--- the stacks of its threads ---\n");
    char *const arguments[] = {const_cast<char *>("timeout"), const_cast<char *>("120"), const_cast<char *>(kGdb),
                               const_cast<char *>("-batch"), const_cast<char *>("-nx"), const_cast<char *>("-p"),
                               pidText, const_cast<char *>("-ex"), const_cast<char *>("thread apply all bt 30"),
                               nullptr};
    const pid_t child = ::vfork();
    if (child == 0) {
        ::dup2(reportFd, STDOUT_FILENO);
        ::dup2(reportFd, STDERR_FILENO);
        ::execve(kTimeout, arguments, environ);
        ::_exit(127);
    }
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::raise(signalNumber);
}

} // namespace

void printStacksOnCrash()
{
    if (::access(kGdb, X_OK) != 0 || ::access(kTimeout, X_OK) != 0)
        return;
    reportFd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (reportFd < 0)
        return;
    // gdb, a child of this process, may read it also where only parents may trace their children.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
    char digits[16];
    int count = 0;
    for (int rest = int(::getpid()); rest > 0 && count < 15; rest /= 10)
        digits[count++] = char('0' + rest % 10);
    for (int i = 0; i < count; ++i)
        pidText[i] = digits[count - 1 - i];
    pidText[count] = '\0';
    for (const int signalNumber : kFatalSignals) {
        struct sigaction action = {};
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

} // namespace QuillonTest
