#include <QApplication>
#include <clocale>
#include <gtest/gtest.h>

// The window tests need a QApplication; the main queue stays off its event loop, so the
// manager's tests run its work with DispatchQueue::drainMainQueue as before.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
