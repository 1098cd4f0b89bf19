#include "QtMainQueue.h"

#include <QApplication>
#include <gtest/gtest.h>

// Runs the tests inside a QApplication with the main queue on its event loop. Tests that wait
// for main-queue work spin the loop with zs::testing::runEventsUntil.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zs::installQtMainQueue();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
