// GoogleTest entry point for tests that run without a window (offscreen platform).
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char **argv)
{
    QuillonTest::isolateHome();
    QGuiApplication app(argc, argv);
    // The video decoder needs C number formatting (the application object sets the user's).
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
