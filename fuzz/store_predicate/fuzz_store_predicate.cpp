// The predicate reader of the legacy store: "<key path> <operator> %@" with one argument.
// The input is the format; the argument's type is chosen from it. Property: the reader
// only throws the store's error, never crashes, and what it reads is written back and
// combined without trouble.
#include "FuzzSupport.h"

#include "foundation/legacy/store/PersistenceError.h"
#include "foundation/legacy/store/Predicate.h"

#include <QVariant>

using Core::PersistenceError;
using Core::Predicate;

namespace {

QVariant argument(QuillonFuzz::Choices &choices, const QString &format)
{
    switch (choices.between(0, 4)) {
    case 0:
        return QVariant(format);
    case 1:
        return QVariant(qint64(choices.between(-1000, 1000)));
    case 2:
        return QVariant(choices.between(0, 1) == 1);
    case 3:
        return QVariant(double(choices.between(-1000, 1000)) / 7.0);
    default:
        return QVariant();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QuillonFuzz::InputScope scope;
    const QByteArray input = QuillonFuzz::bytes(data, size);
    const QString format = QString::fromUtf8(input);
    QuillonFuzz::Choices choices(input);
    try {
        const Predicate predicate = Predicate::format(format, argument(choices, format));
        QuillonFuzz::check(predicate == predicate, "a predicate equals itself");
        predicate.predicateFormat();
        Predicate::andPredicate({predicate, Predicate::notPredicate(predicate)}).predicateFormat();
        Predicate::orPredicate({predicate}).predicateFormat();
    } catch (const PersistenceError &) {
    }
    return 0;
}
