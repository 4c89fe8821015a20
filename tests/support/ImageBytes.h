#pragma once

// Encoded pictures for test media.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>

namespace QuillonTest {

// The picture encoded in a format Qt writes (PNG unless told); a failed encoding fails the test.
inline QByteArray encodeImage(const QImage &image, const char *format = "png")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

// A PNG of one colour, 4 x 4 unless told.
inline QByteArray solidPng(const QColor &colour, int width = 4, int height = 4)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return encodeImage(image);
}

} // namespace QuillonTest
