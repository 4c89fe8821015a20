/*
 * Reads a QNetworkReply's body under a byte limit and sorts out how the reply ended. readBounded
 * connects three handlers that share one State. metaDataChanged refuses as soon as an announced
 * Content-Length is over the limit. readyRead appends chunks until the next one would pass the
 * limit. finished reads what is left, chooses an outcome and calls done once. Refusing drops the
 * buffer and aborts the reply, which makes it finish. isHttpAnswer chooses between an answer and
 * no answer.
 */
#include "platform/BoundedReply.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace Platform {

bool isHttpAnswer(const QNetworkReply *reply)
{
    // Without a status attribute, no HTTP response header arrived at all.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    // These mean that the body broke off; the other errors are derived from the HTTP status
    // or concern what the answer asks for (a refused redirect, for one).
    switch (reply->error()) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return false;
    default:
        return true;
    }
}

void readBounded(QNetworkReply *reply, qint64 maxBytes, QObject *context, std::function<void(BoundedBody)> done)
{
    struct State
    {
        QByteArray body;
        bool tooLarge = false;
        bool reported = false;
    };
    // The three handlers and refuse share this state, and the shared_ptr keeps it alive for as
    // long as any of their connections remains.
    auto state = std::make_shared<State>();
    // refuse checks this guard before aborting, so it never calls abort on a reply that has been
    // deleted.
    const QPointer<QNetworkReply> guarded(reply);
    const auto refuse = [state, guarded] {
        state->tooLarge = true;
        state->body.clear();
        // squeeze hands the buffer's memory back as well as emptying it, so a refused body holds
        // nothing.
        state->body.squeeze();
        if (guarded)
            guarded->abort(); // finishes the reply at once
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, state, maxBytes, refuse] {
        if (state->tooLarge)
            return;
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > maxBytes)
            refuse();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, maxBytes, refuse] {
        if (state->tooLarge)
            return;
        // The check comes before reading. With maxBytes 1000 and 900 bytes held, 100 more bytes
        // are read and 101 are refused.
        if (state->body.size() + reply->bytesAvailable() > maxBytes) {
            refuse();
            return;
        }
        state->body += reply->readAll();
    });
    // Unlike the first two handlers, this one runs in context's thread; if context is destroyed
    // first, done is never called.
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, state, maxBytes, done = std::move(done)] {
        // Makes sure done runs only once, even if finished is emitted again.
        if (state->reported)
            return;
        state->reported = true;
        BoundedBody result;
        result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = reply->error();
        result.errorString = reply->errorString();
        // After refuse aborts, the reply is no longer open, so no further read is made. Otherwise
        // the unread rest goes through the same limit check.
        if (!state->tooLarge && reply->isOpen()) {
            if (state->body.size() + reply->bytesAvailable() > maxBytes)
                state->tooLarge = true;
            else
                state->body += reply->readAll();
        }
        // tooLarge is tested first, because the abort leaves an error that isHttpAnswer would read
        // as noAnswer.
        if (state->tooLarge)
            result.outcome = BoundedBody::Outcome::tooLarge;
        else if (isHttpAnswer(reply))
            result.outcome = BoundedBody::Outcome::answer;
        else
            result.outcome = BoundedBody::Outcome::noAnswer;
        // The body is handed over only for an answer; in every other case it is dropped here.
        if (result.outcome == BoundedBody::Outcome::answer)
            result.body = std::move(state->body);
        state->body.clear();
        done(std::move(result));
    });
}

} // namespace Platform
