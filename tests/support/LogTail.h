#pragma once

// The live loggers' files as tests read them: a whole log file's text, and the CoreLog
// lines written since a point in a test.

#include "foundation/CoreLog/Log.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <optional>

namespace QuillonTest {

// The text of a log file so far; "" when there is none (pass a logger's logFileURL()).
inline QString logFileText(const std::optional<QUrl> &file)
{
    return file ? readText(file->toLocalFile()) : QString();
}

// The CoreLog lines written since the tail was made, without the system log's prefix (one
// line per message: line breaks in a message are written as visible escapes).
class LogTail
{
public:
    LogTail()
    {
        CoreLog::Log::writeLog(QStringLiteral("test start"), LogDesign::Level::info());
        m_path = CoreLog::Log::logFileURL()->toLocalFile();
        m_start = QFileInfo(m_path).size();
    }

    QStringList lines() const
    {
        QFile file(m_path);
        file.open(QIODevice::ReadOnly);
        file.seek(m_start);
        QStringList result;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            static const QRegularExpression prefix(QStringLiteral("^\\S+ \\S+ [^\\[]*\\[\\d+:\\d+\\] "));
            QString text = line;
            text.remove(prefix);
            result.append(text);
        }
        return result;
    }
    QString text() const { return lines().join(QLatin1Char('\n')); }
    int count(const QString &line) const { return int(lines().count(line)); }
    bool waitFor(const QString &line, int times = 1, int timeoutMs = 30000) const
    {
        return QTest::qWaitFor([&] { return count(line) >= times; }, timeoutMs);
    }
    // True when the lines appear in this order (others may come between).
    bool inOrder(const QStringList &expected) const
    {
        const QStringList all = lines();
        qsizetype at = 0;
        for (const QString &line : expected) {
            at = all.indexOf(line, at);
            if (at < 0)
                return false;
            ++at;
        }
        return true;
    }

private:
    QString m_path;
    qint64 m_start = 0;
};

} // namespace QuillonTest
