/*
 * Sets up the process for every fuzz harness and holds their shared helpers. prepare runs once,
 * from LLVMFuzzerInitialize. It copies descriptor 2 before the log module can redirect it, gives
 * the copy to the sanitizer when one is linked in, and isolates the home folder; fail writes to
 * that copy and aborts. parts splits an input at NUL bytes, and Choices turns an input into a
 * repeatable sequence of numbers.
 */
#include "FuzzSupport.h"

#include "foundation/LogDesign.h"
#include "support/TestEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// Present when the program is built with a sanitizer; null otherwise.
extern "C" void __sanitizer_set_report_fd(void *fd) __attribute__((weak));

namespace QuillonFuzz {

namespace {

// The standard error the process started with, kept apart from descriptor 2.
int originalStandardError = STDERR_FILENO;

void writeOriginal(const QByteArray &text)
{
    const char *at = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(originalStandardError, at, size_t(left));
        if (written <= 0)
            return;
        at += written;
        left -= written;
    }
}

} // namespace

void prepare()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    // The copy takes the lowest free descriptor from 3 up, so it never shadows 0 to 2, and it is
    // closed across exec. If the copy fails, fail and sanitizer reports stay on descriptor 2.
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved >= 0) {
        originalStandardError = saved;
        if (__sanitizer_set_report_fd)
            __sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(saved)));
    }
    QuillonTest::isolateHome();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A fixed key for fuzzing only (32 bytes of Base64), so that sealed records can open.
    qputenv("QUILLON_WALLET_ADDRESS_KEY", "ZnV6ei1vbmx5LWtleS1mb3Itc2VhbGVkLXJlY29yZHM=");
}

InputScope::~InputScope()
{
    LogDesign::restoreStandardError();
}

void fail(const char *property, const QString &detail)
{
    LogDesign::restoreStandardError();
    QByteArray text = "quillon fuzz: property broken: ";
    text += property;
    if (!detail.isEmpty())
        text += "\n  " + detail.toUtf8();
    text += '\n';
    writeOriginal(text);
    std::abort();
}

QList<QByteArray> parts(const QByteArray &input, qsizetype atMost)
{
    QList<QByteArray> result;
    qsizetype from = 0;
    // With atMost 2, "a\0b\0c" gives "a" and "b\0c": the last part keeps any further NULs, and an
    // input without a NUL is a single part.
    while (result.size() + 1 < atMost) {
        const qsizetype nul = input.indexOf('\0', from);
        if (nul < 0)
            break;
        result.append(input.mid(from, nul - from));
        from = nul + 1;
    }
    result.append(input.mid(from));
    return result;
}

Choices::Choices(const QByteArray &input) : m_state(0x9E3779B97F4A7C15ull)
{
    // Every byte is folded into the state, so the same input seeds the same sequence.
    for (const char c : input)
        m_state = (m_state ^ uint8_t(c)) * 0x100000001B3ull;
}

int Choices::between(int low, int high)
{
    // splitmix64
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return low + int(z % uint64_t(high - low + 1));
}

} // namespace QuillonFuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QuillonFuzz::prepare();
    return 0;
}
