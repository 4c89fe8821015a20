/*
 * Sends each printed line to a replaceable sink function or, when none is set, to standard output
 * as UTF-8 with a trailing newline; one mutex guards the sink between setPrintSink and printLine.
 */
#include "pairing/Console.h"

#include <QMutex>
#include <cstdio>

namespace Authentication {

namespace {
QMutex sinkMutex;
std::function<void(const QString &)> &sink()
{
    static std::function<void(const QString &)> current;
    return current;
}
} // namespace

void printLine(const QString &line)
{
    {
        QMutexLocker lock(&sinkMutex);
        if (sink()) {
            sink()(line);
            return;
        }
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    // Flushed at once so each line reaches standard output as soon as it is printed.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void setPrintSink(std::function<void(const QString &)> sink_)
{
    QMutexLocker lock(&sinkMutex);
    sink() = std::move(sink_);
}

} // namespace Authentication
