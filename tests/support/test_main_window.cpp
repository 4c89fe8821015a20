// GoogleTest entry point for tests that need a real window (run under Xvfb).
#include "media/views/GraphicsPath.h"
#include "support/CrashStacks.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QtWebEngineQuick/QtWebEngineQuick>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Window tests show web pages and videos: a rare crash there must say where it came from.
    QuillonTest::printStacksOnCrash();
    QuillonTest::isolateHome();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    CoreAsset::chooseGraphicsPath();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
