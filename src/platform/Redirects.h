#pragma once

#include <QNetworkRequest>
#include <functional>

class QNetworkReply;

namespace Platform {

// Redirects of a request made from outside data follow the same transport rule as the first
// address (isAllowedRemoteUrl). Call userVerifiedRedirects on the request before it is sent,
// then guardRedirects on its reply: an allowed target is followed, any other aborts the reply
// after onRefused ran.
void userVerifiedRedirects(QNetworkRequest &request);
void guardRedirects(QNetworkReply *reply, std::function<void()> onRefused = {});

} // namespace Platform
