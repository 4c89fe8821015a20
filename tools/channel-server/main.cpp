// Local channel service for the demo and the end-to-end tests: serves the channel "demo"
// on 127.0.0.1 (event stream, sample media and a control API).
#include "ChannelServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char **argv)
{
    // The application object has to exist before parser.process(app), which prints help or a parse
    // error and ends the process on --help or an unknown option.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("channel-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves the channel \"demo\" and a control API on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any)."),
                                        QStringLiteral("port"), QStringLiteral("8765"));
    const QCommandLineOption mediaOption(QStringLiteral("media"), QStringLiteral("Folder for the generated sample media."),
                                         QStringLiteral("dir"), QDir::current().filePath(QStringLiteral("demo-media")));
    const QCommandLineOption durationOption(QStringLiteral("item-duration"), QStringLiteral("Seconds per item of the demo channel."),
                                            QStringLiteral("seconds"), QStringLiteral("20"));
    const QCommandLineOption keepAliveOption(QStringLiteral("keepalive-ms"), QStringLiteral("Milliseconds between keep-alive comments."),
                                             QStringLiteral("ms"), QStringLiteral("15000"));
    parser.addOptions({portOption, mediaOption, durationOption, keepAliveOption});
    parser.process(app);

    QTextStream err(stderr);
    bool ok = false;
    // toUInt fails on negatives and non-numbers, and the upper bound matters because the port is
    // later narrowed to quint16: 70000 would otherwise wrap to 4464 and listen on the wrong port.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        err << "channel-server: --port needs a number from 0 to 65535\n";
        // Bad arguments exit with 2, a failure to listen with 1.
        return 2;
    }
    const qint64 duration = parser.value(durationOption).toLongLong(&ok);
    if (!ok || duration <= 0) {
        err << "channel-server: --item-duration needs a positive number of seconds\n";
        return 2;
    }
    const int keepAlive = parser.value(keepAliveOption).toInt(&ok);
    if (!ok || keepAlive <= 0) {
        err << "channel-server: --keepalive-ms needs a positive number\n";
        return 2;
    }

    ChannelTool::ChannelServer server;
    // Listening comes before the demo items are built from server.origin(), so a taken port ends
    // the run before any media work starts.
    if (!server.listen(quint16(port))) {
        err << "channel-server: cannot listen on 127.0.0.1:" << port << ": " << server.errorString() << "\n";
        return 1;
    }
    // A relative --media value is resolved against the current directory, so the server, the demo
    // items and the startup line all use the same absolute path.
    const QString media = QDir(parser.value(mediaOption)).absolutePath();
    server.setMediaFolder(media);
    server.setKeepAliveInterval(keepAlive);

    QStringList warnings;
    ChannelTool::ChannelState demo;
    // makeDemoItems reports its problems through the warnings list instead of failing, so the
    // server still starts and the warnings are only printed.
    demo.items = ChannelTool::makeDemoItems(media, server.origin(), &warnings);
    demo.itemDuration = duration;
    // The channel is registered only after its items and item duration are filled in.
    server.setChannel(QStringLiteral("demo"), demo);
    for (const QString &warning : std::as_const(warnings))
        err << "channel-server: " << warning << "\n";

    QTextStream out(stdout);
    out << "channel-server: " << server.origin().toString() << "/v1/channel/demo (" << demo.items.size()
        << " items, " << duration << " s each), media in " << media << Qt::endl;
    // Runs the event loop, serving requests until the process is stopped.
    return app.exec();
}
