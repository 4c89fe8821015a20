#pragma once

#include <QByteArray>
#include <QFile>

// A field of this process's /proc/self/status as a number: "VmRSS:" in KiB, "Threads:" as a
// count; 0 when it cannot be read.
inline double processStatus(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toDouble();
    }
    return 0;
}
