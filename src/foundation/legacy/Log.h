#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace Core {

// The older module's logger: no levels and no markers. Standard error is pointed at the log
// file at most once in the process, by the first call that finds the logs folder; every call
// prints its line to standard output and hands it to the system log.
class Log
{
public:
    Log() = delete;

    // The line is "G | <message>" without a screen index, else "<index> | <message>".
    static void writeLog(const QString &message, std::optional<qint64> screenIndex = std::nullopt);

    // The file named by the time of this call ("MMM-dd-yyyy_HH.mm.ssZ.log") in the logs
    // folder; no file is created.
    static std::optional<QUrl> logFileURL();

    // "logs" in the user's own documents folder, created when missing. Anything already at
    // that path counts, a plain file included. None when it can neither be found nor made.
    static std::optional<QUrl> logsDirectory();

    // The line as writeLog builds it.
    static QString line(const QString &message, std::optional<qint64> screenIndex);

    // Whether standard error still waits for its one redirect.
    static bool isFirstWrite();
};

} // namespace Core
