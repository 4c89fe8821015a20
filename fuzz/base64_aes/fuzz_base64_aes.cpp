// Strict Base64 and AES-256-GCM. The input is read as Base64 text, as raw bytes to encode,
// and as the parts of a sealed box (key, nonce and plain text taken from its bytes).
// Properties: what decodes encodes back to text that decodes to the same bytes; encoded
// bytes decode to themselves; sealed bytes open to themselves and to nothing once a bit
// of the box changes; opening untrusted parts never crashes.
#include "FuzzSupport.h"

#include "platform/AesGcm.h"
#include "platform/Base64.h"

using namespace Platform;

namespace {

void checkBase64(const QByteArray &input)
{
    const std::optional<QByteArray> decoded = Base64::decode(QByteArrayView(input));
    const std::optional<QByteArray> decodedText = Base64::decode(QString::fromLatin1(input));
    QuillonFuzz::check(decoded == decodedText, "the text and byte readers agree", QString::fromLatin1(input));
    if (decoded) {
        const QByteArray written = Base64::encode(*decoded);
        QuillonFuzz::check(Base64::decode(QByteArrayView(written)) == decoded, "decoded bytes written again read back",
                           QString::fromLatin1(input));
        QuillonFuzz::check(written.size() == input.size(), "decoded bytes written again take as many characters");
    }
    const QByteArray encoded = Base64::encode(input);
    QuillonFuzz::check(Base64::decode(QByteArrayView(encoded)) == input, "encoded bytes decode to themselves");
}

QByteArray take(const QByteArray &input, qsizetype &at, qsizetype length)
{
    QByteArray part = input.mid(at, length);
    at += part.size();
    part.resize(length, '\0');
    return part;
}

void checkSealing(const QByteArray &input)
{
    qsizetype at = 0;
    const QByteArray key = take(input, at, AesGcm::kKeySize);
    const QByteArray nonce = take(input, at, AesGcm::kNonceSize);
    const QList<QByteArray> rest = QuillonFuzz::parts(input.mid(at), 2);
    const QByteArray plain = rest.at(0);
    const QByteArray additional = rest.size() > 1 ? rest.at(1) : QByteArray();

    const std::optional<AesGcm::SealedBox> box = AesGcm::seal(key, nonce, plain, additional);
    QuillonFuzz::check(box.has_value(), "bytes of the right sizes can be sealed");
    QuillonFuzz::check(box->ciphertext.size() == plain.size() && box->tag.size() == AesGcm::kTagSize,
                       "a box has the sizes of its plain text and tag");
    QuillonFuzz::check(AesGcm::open(key, *box, additional) == plain, "sealed bytes open to themselves");

    // Any one bit changed in the box or the additional data: nothing opens.
    QuillonFuzz::Choices choices(input);
    AesGcm::SealedBox altered = *box;
    QByteArray alteredAdditional = additional;
    QByteArray *parts[] = {&altered.nonce, &altered.ciphertext, &altered.tag, &alteredAdditional};
    QByteArray *target = parts[choices.between(0, 3)];
    if (target->isEmpty())
        target = &altered.tag;
    const int bit = choices.between(0, int(target->size()) * 8 - 1);
    (*target)[bit / 8] = char((*target)[bit / 8] ^ (1 << (bit % 8)));
    QuillonFuzz::check(!AesGcm::open(key, altered, alteredAdditional).has_value(), "an altered box opens to nothing");

    // The same box as Base64 texts, end to end.
    const QString combined = QString::fromLatin1(Base64::encode(box->nonce) + Base64::encode(box->ciphertext)
                                                 + Base64::encode(box->tag));
    if (!plain.isEmpty() && additional.isEmpty()) {
        const std::optional<AesGcm::CombinedTexts> texts = AesGcm::splitCombined(combined);
        QuillonFuzz::check(texts.has_value(), "a written box splits");
        const auto opened = AesGcm::openBase64(key, texts->nonce, texts->ciphertext, texts->tag);
        QuillonFuzz::check(std::holds_alternative<QByteArray>(opened) && std::get<QByteArray>(opened) == plain,
                           "a written box opens to its plain text");
    }
}

// Untrusted parts as they come: sizes unchecked, texts not Base64.
void openUntrusted(const QByteArray &input)
{
    const QList<QByteArray> fields = QuillonFuzz::parts(input, 5);
    auto field = [&](qsizetype i) { return i < fields.size() ? fields.at(i) : QByteArray(); };
    AesGcm::open(field(0), AesGcm::SealedBox{field(1), field(2), field(3)}, field(4));
    AesGcm::openBase64(field(0), QString::fromLatin1(field(1)), QString::fromLatin1(field(2)), QString::fromLatin1(field(3)));
    if (const auto texts = AesGcm::splitCombined(QString::fromLatin1(input)))
        AesGcm::openBase64(QByteArray(AesGcm::kKeySize, 'k'), texts->nonce, texts->ciphertext, texts->tag);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QuillonFuzz::InputScope scope;
    const QByteArray input = QuillonFuzz::bytes(data, size);
    checkBase64(input);
    checkSealing(input);
    openUntrusted(input);
    return 0;
}
