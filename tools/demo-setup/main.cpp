// Set-up step of `scripts/run`: when the user has no paired channel yet, pairs the local
// channel server's "demo" channel, so it is ready to open from "My Displays". A user's own
// list is never touched.
#include "pairing/ChannelAuthenticationCoordinator.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quillon"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
    QCoreApplication app(argc, argv);
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("demo");
    auto &coordinator = Authentication::ChannelAuthenticationCoordinator::shared();
    if (coordinator.pairedChannels().isEmpty()) {
        coordinator.append(name);
        std::printf("Paired the channel \"%s\".\n", name.toUtf8().constData());
    }
    return 0;
}
