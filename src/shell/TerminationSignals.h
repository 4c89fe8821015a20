#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace Orvane {

// Turns SIGTERM and SIGINT (a session manager ending the session, Ctrl+C in a terminal)
// into a signal on the main thread, so that the application ends the way its quit command
// ends it. The handler does only what is safe in a signal handler: it writes the signal's
// number into one end of a socket pair; a socket notifier on the other end reads it in the
// event loop. One instance at a time; its end restores the default actions.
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

    // "SIGTERM", "SIGINT", or the number.
    static QString name(int signalNumber);

Q_SIGNALS:
    // Emitted in the event loop, once per signal received.
    void received(int signalNumber);

private:
    void readPending();
    void uninstall();

    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
    QString m_problem;
};

} // namespace Orvane
