#include "shell/TerminationSignals.h"

#include <QPointer>
#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace Orvane {
namespace {

constexpr std::array<int, 2> kSignals{SIGTERM, SIGINT};

// The socket pair, made by the first install() and open for the rest of the process: a
// handler running on another thread while the handlers are removed may still write to its
// end, and a closed descriptor, perhaps reused meanwhile, would take that byte elsewhere.
// A lock-free atomic is safe to read in a signal handler.
std::atomic<int> handlerEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
int notifierEnd = -1;
// An instance has the handlers (main thread only).
bool handlersTaken = false;

extern "C" void onTerminationSignal(int signalNumber);

// Gives the signal its default action back if this handler has it; a signal ignored since the
// start keeps its action. Safe in a signal handler.
void restoreDefaultAction(int signalNumber)
{
    struct sigaction current = {};
    if (::sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler != onTerminationSignal)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}

extern "C" void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    // The next SIGTERM or SIGINT ends the process. This signal's own action is the default
    // already (SA_RESETHAND).
    for (const int other : kSignals)
        restoreDefaultAction(other);
    const int fd = handlerEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signalNumber);
        // The socket does not block: when it is full, the signals already waiting suffice.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
}

TerminationSignals::~TerminationSignals()
{
    uninstall();
}

QString TerminationSignals::name(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    }
    return QString::number(signalNumber);
}

bool TerminationSignals::install()
{
    if (m_installed)
        return true;
    m_problem.clear();
    if (handlersTaken) {
        m_problem = QStringLiteral("the termination signals are already handled");
        return false;
    }
    if (handlerEnd.load() < 0) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
            m_problem = systemError("socketpair");
            return false;
        }
        notifierEnd = ends[1];
        handlerEnd.store(ends[0]);
    }
    // Signals that came after an earlier instance stopped reading were that instance's.
    unsigned char stale[64];
    while (::read(notifierEnd, stale, sizeof stale) > 0) {
    }
    handlersTaken = true;
    m_installed = true;

    for (const int signalNumber : kSignals) {
        struct sigaction current = {};
        if (::sigaction(signalNumber, nullptr, &current) != 0) {
            m_problem = systemError("sigaction");
            uninstall();
            return false;
        }
        // A signal that the starting process chose to ignore (a background job's SIGINT)
        // stays ignored.
        if (current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            m_problem = systemError("sigaction");
            uninstall();
            return false;
        }
    }
    m_notifier = new QSocketNotifier(notifierEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    return true;
}

void TerminationSignals::readPending()
{
    const QPointer<TerminationSignals> alive(this);
    unsigned char bytes[16];
    ssize_t count = 0;
    while (alive && m_installed && (count = ::read(notifierEnd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count && alive && m_installed; ++i)
            Q_EMIT received(int(bytes[i]));
    }
}

void TerminationSignals::uninstall()
{
    if (!m_installed)
        return;
    m_installed = false;
    for (const int signalNumber : kSignals)
        restoreDefaultAction(signalNumber);
    delete m_notifier;
    m_notifier = nullptr;
    handlersTaken = false;
}

} // namespace Orvane
