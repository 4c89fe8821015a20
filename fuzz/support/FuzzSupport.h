#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>

// Shared by the fuzz harnesses: one environment for every run, a way to fail a property so
// that the fuzzer keeps the input, and small helpers to cut an input into parts.
namespace QuillonFuzz {

// Once before the first input: HOME and the XDG folders point at a fresh temporary folder
// (the log files, caches and settings of a run go there), the wallet-address key is a fixed
// fuzzing key, and sanitizer reports go to the standard error the process started with.
void prepare();

// Around each input. The log module points standard error at its log file on every write;
// at the end of the input it is pointed back, so that the fuzzer's own output stays visible.
class InputScope
{
public:
    InputScope() = default;
    ~InputScope();
    InputScope(const InputScope &) = delete;
    InputScope &operator=(const InputScope &) = delete;
};

// Reports a broken property on the original standard error and aborts, so that the fuzzer
// saves the input as a reproducer.
[[noreturn]] void fail(const char *property, const QString &detail = {});

inline void check(bool holds, const char *property, const QString &detail = {})
{
    if (!holds)
        fail(property, detail);
}

// Runs a step that may end in one of the project's errors (Platform::Error); any other
// exception is a finding and leaves through the fuzzer.
template<class Step>
void onlyThrows(Step step)
{
    try {
        step();
    } catch (const Platform::Error &) {
    }
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input cut at every NUL byte (NUL never occurs in the text formats under test, so it
// separates the parts of one input: a page and the scripts it fetches, two versions...).
QList<QByteArray> parts(const QByteArray &input, qsizetype atMost);

// A small deterministic generator of numbers, seeded from the input, for choices that must
// vary between inputs but repeat for the same input (chunk sizes).
class Choices
{
public:
    explicit Choices(const QByteArray &input);
    // A number in [low, high].
    int between(int low, int high);

private:
    uint64_t m_state;
};

} // namespace QuillonFuzz

// The fuzzer's entry points: every harness defines the second; the first (prepare()) is
// defined once for all of them.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
