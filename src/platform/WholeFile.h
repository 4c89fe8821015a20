#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

namespace Platform {

// A file that is written whole or not at all. QSaveFile alone does not promise that: in Qt 6.4
// commit() ignores a failure of the write that its close makes, so a file whose last buffered
// bytes do not fit (a full disk) is put in place cut short, and commit() says it went through.

// Writes the bytes to the open file, past Qt's buffer, so that a write cut short tells why (Qt
// gives a short write no reason). Gives why not all of them could be written (the file is then
// never committed: a later commit() discards it); empty when they all were.
QString writeAll(QSaveFile &file, const QByteArray &bytes);

// Writes out what the file still buffers and syncs it to the disk, so that all that was written
// to it is known to be there. Gives why it could not be (the file is then never committed: a
// later commit() discards it); empty when it is there.
QString writeOut(QSaveFile &file);

// Commits the file only once all that was written to it is on the disk: its buffer written out
// and synced. Gives why it could not be (the file is then discarded, and the file it was to
// replace stays as it was); empty when the file is in place.
QString commitWhole(QSaveFile &file);

// Puts the bytes at the path whole, in place of what stood there, or leaves that as it was.
// Gives why it could not; empty when the file is in place.
QString writeWholeFile(const QString &path, const QByteArray &bytes);

} // namespace Platform
