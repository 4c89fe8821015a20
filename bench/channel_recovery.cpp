// How the reading of a damaged list of paired channels grows with the list: lists built to make
// a reader that restarts inside its elements go over the same bytes again, at sizes that double.
// Each is read after a warm-up run (none with one run); the median time of the runs and its
// ratio to the size before are printed (a ratio near 2 is linear, near 4 quadratic).
//
//   bench_channel_recovery [--max-kib N] [--runs N] [--max-seconds S]
// (defaults: 5120 KiB, 5 runs, no limit; a list that took more than S seconds ends its shape).
#include "pairing/Channel.h"

#include <QElapsedTimer>
#include <QList>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

using Authentication::Channel;

namespace {

// A list of about `size` bytes: `head`, then `part` as often as fits, then `tail`.
QByteArray list(qsizetype size, const QByteArray &head, const QByteArray &part, const QByteArray &tail)
{
    return head + part.repeated(int(qMax<qsizetype>(1, (size - head.size() - tail.size()) / part.size()))) + tail;
}

const QByteArray kChannel = R"({"name":"after"})";

struct Shape {
    const char *name;
    std::function<QByteArray(qsizetype)> make;
};

const Shape kShapes[] = {
    {"elements that never close  [{\"a{\"a{\"a...",
     [](qsizetype size) { return list(size, "[", R"({"a)", ""); }},
    {"nested brackets  [{{{{...}}}}]",
     [](qsizetype size) {
         const int depth = int(size / 2);
         return "[" + QByteArray(depth, '{') + QByteArray(depth, '}') + "," + kChannel + "]";
     }},
    {"nested long names, a late fault",
     [](qsizetype size) {
         const QByteArray level = R"({"name":")" + QByteArray(60, 'n') + R"(","next":)";
         const int depth = int(size / level.size());
         return "[" + level.repeated(depth) + "1x" + QByteArray(depth, '}') + "," + kChannel + "]";
     }},
    {"a name full of \"{\", a late fault",
     [](qsizetype size) { return list(size, R"([{"name":")", "{", "\xff\"}," + kChannel + "]"); }},
    {"an ordinary list, a stray byte in every tenth channel",
     [](qsizetype size) { return list(size, "[", QByteArray(R"({"name":"Lobby 12"},)").repeated(9) + "x", kChannel + "]"); }},
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    qsizetype maxKib = 5120;
    int runs = 5;
    double maxSeconds = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--max-kib"))
            maxKib = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = qMax(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--max-seconds"))
            maxSeconds = std::atof(argv[i + 1]);
    }
    std::printf("Damaged channel lists read: median of %d runs, and its ratio per doubling\n", runs);
    for (const Shape &shape : kShapes) {
        std::printf("%s\n", shape.name);
        double before = 0;
        for (qsizetype kib = 80; kib <= maxKib; kib *= 2) {
            const QByteArray data = shape.make(kib * 1024);
            qsizetype kept = runs > 1 ? Channel::recoverListFromJson(data).size() : 0; // warm-up
            QList<double> seconds;
            for (int run = 0; run < runs; ++run) {
                QElapsedTimer timer;
                timer.start();
                kept = Channel::recoverListFromJson(data).size();
                seconds.append(double(timer.nsecsElapsed()) / 1e9);
            }
            const double time = median(seconds);
            std::printf("  %6lld KiB  %10.4f s", (long long)(data.size() / 1024), time);
            if (before > 0)
                std::printf("  x%.2f", time / before);
            std::printf("   (%lld kept)\n", (long long)kept);
            std::fflush(stdout);
            before = time;
            if (maxSeconds > 0 && time > maxSeconds)
                break;
        }
    }
    return 0;
}
