#pragma once

#include <QList>
#include <QtGlobal>

namespace Contracts {

// Seeded shuffle: for i from the list's length down to 1, exchange positions i - 1 and
// (seed + i) mod i. The remainder is taken as the mathematical (non-negative) one and
// computed without overflow, so any seed gives a permutation; for seeds >= 0 it is the
// plain remainder. Returns a new list; the argument is a copy.
template <typename T>
QList<T> moduloShuffle(QList<T> list, qint64 seed)
{
    for (qsizetype i = list.size(); i >= 1; --i) {
        // (seed + i) mod i == seed mod i, without forming the sum.
        qint64 j = seed % qint64(i);
        if (j < 0)
            j += i;
        list.swapItemsAt(i - 1, qsizetype(j));
    }
    return list;
}

// The mulberry32 pseudo-random generator: each call yields a double in [0, 1).
class Mulberry32
{
public:
    explicit Mulberry32(quint32 seed) : m_state(seed) {}
    // The next 32-bit value u; the double form is u / 2^32.
    quint32 nextUInt32();
    double operator()() { return double(nextUInt32()) / 4294967296.0; }

private:
    quint32 m_state;
};

inline Mulberry32 mulberry32(quint32 seed) { return Mulberry32(seed); }

// Fisher-Yates shuffle driven by mulberry32, filling from the last position towards the
// first. The seed is taken as a 32-bit unsigned value (callers pass 0 to 2^32 - 1).
QList<qint64> mulberry32Shuffle(QList<qint64> list, qint64 seed);

} // namespace Contracts
