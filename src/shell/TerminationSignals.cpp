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

// The end the handler writes to; -1 while no instance has the handlers. A lock-free atomic
// is safe to read in a signal handler.
std::atomic<int> handlerEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
int notifierEnd = -1;

extern "C" void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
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
    if (handlerEnd.load() >= 0) {
        m_problem = QStringLiteral("the termination signals are already handled");
        return false;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        m_problem = systemError("socketpair");
        return false;
    }
    notifierEnd = ends[1];
    handlerEnd.store(ends[0]);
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
        action.sa_flags = SA_RESTART;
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
    while (alive && (count = ::read(notifierEnd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count && alive; ++i)
            Q_EMIT received(int(bytes[i]));
    }
}

void TerminationSignals::uninstall()
{
    if (!m_installed)
        return;
    m_installed = false;
    for (const int signalNumber : kSignals) {
        struct sigaction current = {};
        if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == onTerminationSignal) {
            struct sigaction action = {};
            action.sa_handler = SIG_DFL;
            sigemptyset(&action.sa_mask);
            ::sigaction(signalNumber, &action, nullptr);
        }
    }
    delete m_notifier;
    m_notifier = nullptr;
    const int fd = handlerEnd.exchange(-1);
    ::close(fd);
    ::close(notifierEnd);
    notifierEnd = -1;
}

} // namespace Orvane
