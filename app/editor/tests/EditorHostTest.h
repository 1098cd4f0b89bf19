#pragma once

// The fixture of the editor tests: a shown window holding the selection view an editor opens
// over.

#include "EditWindowController.h"
#include "EventLoop.h"
#include "SelectionView.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace zs::testing {

class EditorHostTest : public ::testing::Test {
protected:
    TempHome home;
    UserDefaults store{home.path() / "defaults"};
    QWidget window;
    SelectionView* host = nullptr;
    std::unique_ptr<EditWindowController> editor;

    /// Shows the window at the origin with a selection view as large, its background one colour
    /// and the selection made.
    void showHost(QSize size, QColor fill, QRectF selection) {
        window.setGeometry(QRect(QPoint(0, 0), size));
        host = new SelectionView(QRect(QPoint(0, 0), size), &window);
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(fill);
        host->setBackgroundSnapshot(picture);
        host->model().selectionRect = selection;
        host->model().state = SelectionModel::State::selected;
        window.show();
        ASSERT_TRUE(runEventsUntil([&] { return window.isVisible(); }));
    }
};

} // namespace zs::testing
