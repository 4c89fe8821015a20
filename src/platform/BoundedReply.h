#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <functional>

class QObject;

namespace Platform {

// The whole body of a reply, read with a size limit.
struct BoundedBody
{
    enum class Outcome {
        answer,   // the server answered (any HTTP status) and the body is complete
        tooLarge, // the body (or its announced length) went past the limit; the reply was aborted
        noAnswer, // no HTTP answer, or the transfer broke off (refused, timed out, reset, cancelled)
    };

    Outcome outcome = Outcome::noAnswer;
    int httpStatus = 0; // 0: none
    QByteArray body;    // empty unless the outcome is an answer
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
};

// True for a reply that carries an HTTP answer whose transfer did not break off: error
// statuses count (Qt reports 4xx and 5xx as errors of their own), and so does a redirect
// that was not followed; a connection closed or lost mid-body, a timeout or a cancel do not.
bool isHttpAnswer(const QNetworkReply *reply);

// Reads the reply's body as it arrives and calls done once, on context's thread, when the
// reply has finished. A Content-Length above maxBytes aborts the reply before its body is
// read, and a body that grows past maxBytes is aborted as it grows, so no more than about
// maxBytes plus one network read is ever held. The reply stays the caller's to delete.
void readBounded(QNetworkReply *reply, qint64 maxBytes, QObject *context, std::function<void(BoundedBody)> done);

} // namespace Platform
