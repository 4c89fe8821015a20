#include "platform/WholeFile.h"

#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

namespace Platform {

QString commitWhole(QSaveFile &file)
{
    QString reason;
    if (!file.flush()) {
        reason = file.errorString();
    } else {
        int synced;
        do {
            synced = ::fsync(file.handle());
        } while (synced != 0 && errno == EINTR);
        // A file system that cannot sync this file (EINVAL) has written it all the same.
        if (synced != 0 && errno != EINVAL)
            reason = qt_error_string(errno);
    }
    if (!reason.isEmpty()) {
        // Never committed now: a later commit() discards the file too.
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QString writeWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    return commitWhole(file);
}

} // namespace Platform
