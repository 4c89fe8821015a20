/*
 * Implements the mulberry32 generator and the Fisher-Yates shuffle it drives.
 */
#include "catalogue/Shuffles.h"

#include <cmath>

namespace Contracts {

quint32 Mulberry32::nextUInt32()
{
    // The state only advances by this constant, wrapping modulo 2^32.
    m_state += 0x6D2B79F5u;
    const quint32 t = (m_state ^ (m_state >> 15)) * (m_state | 1u);
    const quint32 v = t ^ (t >> 7);
    const quint32 w = (v * (t | 61u) + t) ^ t;
    return w ^ (w >> 14);
}

QList<qint64> mulberry32Shuffle(QList<qint64> list, qint64 seed)
{
    Mulberry32 random(static_cast<quint32>(seed));
    qsizetype m = list.size();
    while (m > 0) {
        const double r = random();
        // Because r < 1, j lies in 0 to m - 1: with m = 3 and r = 0.5, j = 1, so positions 2 and 1
        // swap.
        const qsizetype j = qsizetype(std::floor(double(m) * r));
        --m;
        list.swapItemsAt(m, j);
    }
    return list;
}

} // namespace Contracts
