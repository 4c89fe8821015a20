// The update feed (appcast) and the order of version texts. The input is a feed; after a
// NUL byte, version texts to compare, one per line.
// Properties: a release page is empty or an http(s) address (plain http only to loopback);
// comparing versions is reflexive and antisymmetric, and the newest item is not older than
// any other.
#include "FuzzSupport.h"

#include "platform/Error.h"
#include "platform/UrlText.h"
#include "shell/UpdateCheck.h"

using namespace Orvane;

namespace {

int sign(int value)
{
    return (value > 0) - (value < 0);
}

void checkOrder(const QStringList &versions)
{
    for (const QString &a : versions) {
        QuillonFuzz::check(compareVersions(a, a) == 0, "a version equals itself", a);
        for (const QString &b : versions) {
            QuillonFuzz::check(sign(compareVersions(a, b)) == -sign(compareVersions(b, a)),
                               "version order is antisymmetric", a + QStringLiteral(" / ") + b);
        }
    }
}

void checkFeed(const QByteArray &xml)
{
    QList<AppcastItem> items;
    try {
        items = parseAppcast(xml);
    } catch (const Platform::Error &) {
        return;
    }
    QuillonFuzz::check(!items.isEmpty(), "a feed that reads lists a release");
    QStringList versions;
    for (const AppcastItem &item : items) {
        QuillonFuzz::check(!item.version.isEmpty(), "a release has a version");
        const QUrl &page = item.releasePage;
        const QString scheme = page.scheme();
        QuillonFuzz::check(page.isEmpty()
                               || (page.isValid() && !page.host().isEmpty()
                                   && (scheme == QLatin1String("https")
                                       || (scheme == QLatin1String("http") && Platform::isLoopbackHost(page.host())))),
                           "a release page is an https address (http only to loopback)", page.toString());
        versions.append(item.version);
    }
    checkOrder(versions.mid(0, 6));
    const std::optional<AppcastItem> newest = newestItem(items);
    QuillonFuzz::check(newest.has_value(), "a list of releases has a newest");
    for (const AppcastItem &item : items)
        QuillonFuzz::check(compareVersions(newest->version, item.version) >= 0, "no release is newer than the newest");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QuillonFuzz::InputScope scope;
    const QList<QByteArray> parts = QuillonFuzz::parts(QuillonFuzz::bytes(data, size), 2);
    checkFeed(parts.at(0));
    if (parts.size() > 1)
        checkOrder(QString::fromUtf8(parts.at(1)).split(QLatin1Char('\n')).mid(0, 6));
    return 0;
}
