// Start-up time: launches the built Quillon N times under the current display and prints the
// median time from the launch to the first frame of its "My Displays" window, beside a bare
// Qt Quick window started the same way (bench_startup_bare). Runs alternate between them,
// after one untimed warm-up run of each, in a private home (so the QML disk cache is warm, and
// no setting or running copy of the user's is involved). The bare window draws on the graphics
// path that Quillon chooses on this machine (decided here by the same rules, and printed), so
// that both are measured on the same path.
// usage: bench_startup [N=9] [QUILLON]   (needs DISPLAY or WAYLAND_DISPLAY; QUILLON: another
// build of the program, which must write the same first-frame line when
// QUILLON_REPORT_FIRST_FRAME is set). Run it inside a D-Bus session, as a desktop has one.
// QUILLON_GRAPHICS=software|opengl picks the path for both.
#include "media/views/GraphicsPath.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// Both programs write this line to standard output once their window's first frame is on
// screen, when QUILLON_REPORT_FIRST_FRAME is set.
constexpr char kFirstFrameLine[] = "first frame swapped";

// CPU time (user and system, all threads) that a process has used so far, in ms; less
// sensitive to a busy machine than the wall time.
double cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name (which is in parentheses and may hold blanks).
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct Measurement
{
    double wallMs = 0;
    double cpuMs = 0;
};

std::optional<Measurement> timeToFirstFrame(const QString &program, const QStringList &arguments,
                                            const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray err;
    std::optional<Measurement> ms;
    QEventLoop loop;
    QElapsedTimer clock;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        err += process.readAllStandardOutput();
        if (!ms && err.contains(kFirstFrameLine)) {
            ms = Measurement{clock.nsecsElapsed() / 1e6, cpuMs(process.processId())};
            loop.quit();
        }
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    clock.start();
    process.start(program, arguments);
    loop.exec();
    if (!ms)
        std::fprintf(stderr, "%s showed no frame:\n%s\n", qPrintable(program), err.right(2000).constData());
    process.terminate();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(30000);
    }
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "bench_startup: needs a display (DISPLAY or WAYLAND_DISPLAY)\n");
        return 2;
    }
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QUILLON_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    // Qt WebEngine's sandbox cannot run as root; as in scripts/run, it is off for root only.
    if (geteuid() == 0 && !env.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")))
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // The bare window on Quillon's graphics path: the app decides for itself ("auto" probes
    // the OpenGL renderer at every start, which is part of its start-up).
    const CoreAsset::GraphicsChoice graphics = CoreAsset::decideGraphicsPath(
        qEnvironmentVariable("QUILLON_GRAPHICS"), qEnvironmentVariable("QT_QUICK_BACKEND"),
        CoreAsset::probeOpenGLRenderer);
    QProcessEnvironment bareEnv = env;
    if (graphics.path == CoreAsset::GraphicsPath::software) {
        bareEnv.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    } else {
        bareEnv.remove(QStringLiteral("QT_QUICK_BACKEND"));
        bareEnv.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    }
    std::printf("graphics path of both: %s, because %s\n",
                graphics.path == CoreAsset::GraphicsPath::software ? "software" : "OpenGL",
                qPrintable(graphics.reason));
    struct Program
    {
        const char *name;
        QString path;
        QStringList arguments;
        QProcessEnvironment env;
    };
    // The third, a bare window of the Qt Quick Controls that "My Displays" uses, shows what
    // those controls alone add.
    const Program programs[3] = {
        {"quillon \"My Displays\"", argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(QUILLON_PROGRAM), {},
         env},
        {"bare Qt Quick window", QStringLiteral(BARE_WINDOW_PROGRAM), {}, bareEnv},
        {"bare Controls window", QStringLiteral(BARE_WINDOW_PROGRAM), {QStringLiteral("controls")}, bareEnv},
    };
    constexpr int count = 3;

    // One untimed warm-up run of each.
    for (const Program &program : programs) {
        if (!timeToFirstFrame(program.path, program.arguments, program.env))
            return 1;
    }
    std::vector<double> times[count];
    std::vector<double> cpu[count];
    for (int run = 0; run < runs; ++run) {
        for (int which = 0; which < count; ++which) {
            const Program &program = programs[which];
            const std::optional<Measurement> ms = timeToFirstFrame(program.path, program.arguments, program.env);
            if (!ms)
                return 1;
            times[which].push_back(ms->wallMs);
            cpu[which].push_back(ms->cpuMs);
        }
    }
    std::printf("launch -> first frame, median of %d warm runs (min..max), and the CPU time used by then:\n",
                runs);
    for (int which = 0; which < count; ++which) {
        std::printf("  %-24s %7.1f ms  (%.1f..%.1f)   cpu %7.1f ms\n", programs[which].name, median(times[which]),
                    *std::min_element(times[which].begin(), times[which].end()),
                    *std::max_element(times[which].begin(), times[which].end()), median(cpu[which]));
    }
    std::printf("  ratio                    %7.2f              cpu %7.2f\n", median(times[0]) / median(times[1]),
                median(cpu[0]) / median(cpu[1]));
    std::printf("  controls alone           %7.2f              cpu %7.2f\n", median(times[2]) / median(times[1]),
                median(cpu[2]) / median(cpu[1]));
    return 0;
}
