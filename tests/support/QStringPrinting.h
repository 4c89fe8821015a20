#pragma once

// Readable failure messages for texts: GoogleTest prints a QString as its quoted text.

#include <QString>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
