#include "platform/WholeFile.h"

#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

namespace Platform {

QString writeOut(QSaveFile &file)
{
    QString reason;
    errno = 0;
    if (!file.flush()) {
        // A write cut short leaves its reason in errno only: Qt tells of it as an unknown error.
        const int error = errno;
        reason = error != 0 ? qt_error_string(error) : file.errorString();
    } else {
        int synced;
        do {
            synced = ::fsync(file.handle());
        } while (synced != 0 && errno == EINTR);
        // A file system that cannot sync this file (EINVAL) has written it all the same.
        if (synced != 0 && errno != EINVAL)
            reason = qt_error_string(errno);
    }
    if (!reason.isEmpty())
        file.cancelWriting();
    return reason;
}

QString commitWhole(QSaveFile &file)
{
    if (const QString reason = writeOut(file); !reason.isEmpty())
        return reason;
    if (!file.commit())
        return file.errorString();
    return {};
}

QString writeAll(QSaveFile &file, const QByteArray &bytes)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t n = ::write(file.handle(), bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString reason = qt_error_string(n < 0 ? errno : ENOSPC);
            file.cancelWriting();
            return reason;
        }
        written += n;
    }
    return {};
}

QString writeWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (const QString reason = writeAll(file, bytes); !reason.isEmpty())
        return reason;
    return commitWhole(file);
}

} // namespace Platform
