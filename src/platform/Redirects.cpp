/*
 * Under the user-verified policy Qt follows a redirect only once redirectAllowed is emitted; the
 * guard emits it or aborts, so each hop of a chain is checked in turn.
 */
#include "platform/Redirects.h"

#include "platform/UrlText.h"

#include <QNetworkReply>

namespace Platform {

void userVerifiedRedirects(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
}

void guardRedirects(QNetworkReply *reply, std::function<void()> onRefused)
{
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [reply, onRefused = std::move(onRefused)](const QUrl &target) {
                         if (isAllowedRemoteUrl(target)) {
                             Q_EMIT reply->redirectAllowed();
                             return;
                         }
                         if (onRefused)
                             onRefused();
                         // onRefused runs before abort(), which ends the reply with an error and
                         // emits finished.
                         reply->abort();
                     });
}

} // namespace Platform
