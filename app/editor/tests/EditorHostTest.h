#pragma once

// The fixtures of the editor tests: a shown window holding the selection view an editor opens
// over.

#include "EditWindowController.h"
#include "EventLoop.h"
#include "PreferenceKeys.h"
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
#include <optional>
#include <string>

namespace zs::testing {

/// A picture whose every pixel tells where it is.
inline QImage pattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return image;
}

/// What the session's callbacks were given.
struct EditorCompletion {
    int calls = 0;
    int focusReturns = 0;
    std::optional<Image> image;
};

/// The host and a store in a temporary home, for tests that hold their editors themselves.
class EditorHostTest : public ::testing::Test {
protected:
    TempHome home;
    UserDefaults store{home.path() / "defaults"};
    QWidget window;
    SelectionView* host = nullptr;
    EditorCompletion completion;

    /// Shows the window at the origin with a selection view as large, its background one colour
    /// and the selection made.
    void showHost(QSize size, QColor fill, QRectF selection) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(fill);
        showHost(picture, selection);
    }
    void showHost(const QImage& picture, QRectF selection) {
        const QSize size = picture.size();
        window.setGeometry(QRect(QPoint(0, 0), size));
        host = new SelectionView(QRect(QPoint(0, 0), size), &window);
        host->setBackgroundSnapshot(picture);
        host->model().selectionRect = selection;
        host->model().state = SelectionModel::State::selected;
        window.show();
        ASSERT_TRUE(runEventsUntil([&] { return window.isVisible(); }));
    }

    /// A session over the host's selection (y-up): the capture rectangle is its y-down twin,
    /// the frozen picture the host's background cut there, and the callbacks are counted in
    /// `completion`.
    CaptureEditor::Setup hostSetup() {
        const QRectF selection = host->model().selectionRect.value_or(QRectF());
        CaptureEditor::Setup s;
        s.hostSelectionView = host;
        s.selectionViewRect = selection;
        s.captureRect = QRectF(selection.x(), host->height() - selection.bottom(),
                               selection.width(), selection.height());
        s.preSnapshot = Image::fromQImage(host->backgroundSnapshot().copy(s.captureRect.toRect()));
        s.onComplete = [this](std::optional<Image> image) {
            ++completion.calls;
            completion.image = std::move(image);
        };
        s.onRequestFocusReturn = [this] { ++completion.focusReturns; };
        return s;
    }

    /// Stores the editor's shortcut overrides (their JSON) for the next editor to read.
    void overrideShortcuts(const std::string& json) {
        store.set(PreferenceKeys::editorShortcutConfiguration, PlistData(json.begin(), json.end()));
    }
};

/// The host with the one editor the test opens over it.
class HostedEditorTest : public EditorHostTest {
protected:
    std::unique_ptr<EditWindowController> editor;

    /// A new editor on the store, its views installed.
    void openEditor(CaptureEditor::Setup setup, bool activate) {
        editor = std::make_unique<EditWindowController>(std::move(setup), &store);
        editor->installEditingViews(activate);
    }
};

} // namespace zs::testing
