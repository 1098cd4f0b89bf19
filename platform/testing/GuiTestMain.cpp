#include "QtMainQueue.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

// The test main of the modules without widgets: a QGuiApplication, so a test that reaches for
// a widget fails instead of finding a widget stack, with the main queue on its event loop.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    zs::installQtMainQueue();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
