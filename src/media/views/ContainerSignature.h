#pragma once

#include <QByteArray>

class QIODevice;

namespace CoreAsset {

// The libavformat demuxer that reads a file played as video, chosen from the file's own
// bytes; empty for anything else. The player opens the file with that demuxer alone, so a
// file is read as exactly the container its signature names, and a text (a playlist, a
// session description, a concatenation list) is never read as one.
//
// Known containers and their demuxers:
//   ISO base media (MP4, QuickTime, M4V, M4A, 3GP)  "mov"
//   EBML (Matroska, WebM)                         "matroska"
//   Ogg                                           "ogg"
//   MPEG audio frames (MP3), also after an ID3v2 tag   "mp3"
//   ADTS AAC frames, also after an ID3v2 tag          "aac"
//   FLAC, also after an ID3v2 tag                     "flac"
//   RIFF WAVE                                     "wav"
//   RIFF AVI                                      "avi"
//   MPEG program stream (MPG, VOB)                "mpeg"
//   MPEG transport stream (TS, M2TS)              "mpegts"
//   FLV                                           "flv"
//   ASF (WMV, WMA)                                "asf"
//
// Signatures are checked field by field: a frame-based format needs a valid first frame
// header and the next frame where the first one says it starts; an ID3v2 tag must be
// followed, where its size says it ends, by one of the frame formats above. Reads at most
// `signatureWindow` bytes at the start and as much again after an ID3v2 tag.
QByteArray videoDemuxerFor(QIODevice &file);
// The same for a file whose first bytes are `start` (all of it, or at least the signature
// window).
QByteArray videoDemuxerFor(const QByteArray &start);

constexpr qint64 signatureWindow = 64 * 1024;

} // namespace CoreAsset
