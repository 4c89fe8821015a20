#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace Orvane {

// Turns SIGTERM and SIGINT (a session manager ending the session, Ctrl+C in a terminal)
// into a signal on the main thread, so that the application ends the way its quit command
// ends it. The handler does only what is safe in a signal handler: it writes the signal's
// number into one end of a socket pair; a socket notifier on the other end reads it in the
// event loop.
//
// Only the first signal is handed on: with it both signals take their default action again,
// so that a second one ends the process, also while the quit that the first one started
// hangs, as in a terminal program. One instance at a time; uninstall() and the instance's
// end restore the default actions too.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Installs the handlers; false (with the reason in problem()) when the socket pair or a
    // handler cannot be set up, or another instance has them.
    bool install();
    QString problem() const { return m_problem; }

    // Gives the signals their default actions back (a signal ignored at the start stays
    // ignored) and stops handing them on. Nothing when not installed.
    void uninstall();

    // "SIGTERM", "SIGINT", or the number.
    static QString name(int signalNumber);

Q_SIGNALS:
    // Emitted in the event loop, once per signal that the handler took (the first; two only
    // when both came at the same moment on different threads).
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
    QString m_problem;
};

} // namespace Orvane
