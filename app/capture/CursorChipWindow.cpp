#include "CursorChipWindow.h"

#include "BubbleContentView.h"
#include "OwnWindowRegistry.h"
#include "ToolTipWindow.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <vector>

namespace zs {

/// The chip's content: the shared bubble with the text centred and cut with an ellipsis at its
/// end when it does not fit. It also watches the application's mouse moves while its chip
/// follows the pointer.
class ChipView : public BubbleContentView {
public:
    ChipView(CursorChipWindow* chip, const QString& text, QSize size)
        : BubbleContentView(text, CursorChipWindow::chipFont(), size), m_chip(chip) {}

    void setFollowing(bool following) {
        if (following == m_following)
            return;
        m_following = following;
        if (auto* app = QCoreApplication::instance()) {
            if (following)
                app->installEventFilter(this);
            else
                app->removeEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseMove && m_following)
            m_chip->placeAtPointer();
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ToolTipWindow::paintBubbleWindow(painter, rect(), isTranslucent());
        painter.setFont(font());
        painter.setPen(ToolTipWindow::textColor());
        const QRectF line = textRect();
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                         displayedText());
    }

public:
    /// One line, 27 points in from either side, centred vertically.
    QRectF textRect() const {
        const double height = BubbleContentView::textSize(text(), font()).height();
        return {27, (this->height() - height) / 2, width() - 54.0, height};
    }
    /// The text as drawn: cut with an ellipsis at its end when it is wider than its line.
    QString displayedText() const {
        return QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, textRect().width());
    }

private:
    CursorChipWindow* m_chip;
    bool m_following = false;
};

namespace {

std::vector<QPointer<ChipView>>& visibleChips() {
    static std::vector<QPointer<ChipView>> chips;
    return chips;
}

void forget(ChipView* view) {
    auto& chips = visibleChips();
    std::erase_if(chips, [view](const QPointer<ChipView>& c) { return !c || c == view; });
}

// Hidden around our own screen grabs, like the other bubbles.
void registerWithGrabs() {
    static const bool registered = [] {
        BubbleContentView::hideAroundGrabs(
            [] {
                std::vector<std::uint32_t> numbers;
                for (const auto& chip : visibleChips()) {
                    if (chip && chip->isVisible())
                        numbers.push_back(chip->windowNumber());
                }
                return numbers;
            },
            []() -> QWidget* {
                for (auto it = visibleChips().rbegin(); it != visibleChips().rend(); ++it) {
                    if (*it && (*it)->isVisible())
                        return it->data();
                }
                return nullptr;
            });
        return true;
    }();
    (void)registered;
}

} // namespace

const QFont& CursorChipWindow::chipFont() {
    static const QFont font = BubbleContentView::messageFont();
    return font;
}

QSizeF CursorChipWindow::chipSize(const QString& text) {
    const double width = std::ceil(BubbleContentView::textSize(text, chipFont()).width()) + 30;
    return {std::clamp(width, 240.0, 560.0) + 24,
            BubbleContentView::lineHeight(chipFont()) + 12 + 24};
}

CursorChipWindow::CursorChipWindow(const QString& text) : m_size(chipSize(text)) {
    m_view = std::make_unique<ChipView>(
        this, text, QSize(int(std::ceil(m_size.width())), int(std::ceil(m_size.height()))));
    m_view->winId();
    OwnWindowRegistry::shared().setLevel(windowNumber(), level);
}

CursorChipWindow::~CursorChipWindow() {
    hide();
    forget(m_view.get());
    if (const std::uint32_t number = windowNumber())
        OwnWindowRegistry::shared().clearLevel(number);
}

std::shared_ptr<CursorChipWindow> CursorChipWindow::make(const QString& text) {
    // A session with the same hint shows the last session's chip again.
    static SpareWindow<CursorChipWindow> spare;
    return spare.take(
        [&text](const CursorChipWindow& chip) {
            return chip.m_view->text() == text &&
                   chip.m_view->isTranslucent() == BubbleContentView::translucentNow();
        },
        [&text] { return new CursorChipWindow(text); },
        [](CursorChipWindow& chip) { chip.hide(); });
}

QWidget* CursorChipWindow::view() const {
    return m_view.get();
}

QString CursorChipWindow::displayedText() const {
    return m_view->displayedText();
}

bool CursorChipWindow::isVisible() const {
    return m_view->isVisible();
}

std::uint32_t CursorChipWindow::windowNumber() const {
    return m_view->windowNumber();
}

QPointF CursorChipWindow::origin(QPointF pointer, QSizeF size, const QRectF& display) {
    QPointF topLeft = origin(pointer, size);
    // The bubble sits 13 points inside the window: flip when its right edge would pass the
    // display's.
    if (!display.isEmpty() && topLeft.x() + size.width() - 13 > display.left() + display.width())
        topLeft.setX(pointer.x() - 3 - size.width());
    return ToolTipWindow::keptOnDisplay(topLeft, size, display);
}

void CursorChipWindow::placeAtPointer() {
    const QPoint pointer = QCursor::pos();
    const QPointF topLeft = origin(pointer, m_size, ToolTipWindow::displayAt(pointer));
    m_view->move(int(std::lround(topLeft.x())), int(std::lround(topLeft.y())));
}

void CursorChipWindow::show() {
    registerWithGrabs();
    placeAtPointer();
    forget(m_view.get());
    visibleChips().push_back(m_view.get());
    // Shown during one of our screen grabs, it would be in the picture. The grab's end comes
    // just before its picture, which the overlay shows: the chip follows on the next turn.
    OwnWindowRegistry::shared().afterGrabs([view = QPointer<ChipView>(m_view.get())] {
        DispatchQueue::main().async([view] {
            if (view && std::find(visibleChips().begin(), visibleChips().end(), view) !=
                            visibleChips().end()) {
                view->fadeIn(0);
                view->raise();
            }
        });
    });
    m_view->setFollowing(true);
    if (!m_rawMotion) {
        // The chip is only ever touched through its view's lifetime: a motion after it is gone
        // finds the guard cleared.
        m_rawMotion = RawInputMonitor::shared().subscribe(
            kindBit(RawInputKind::motion),
            [this, view = QPointer<ChipView>(m_view.get())](const RawInputEvent&) {
                if (view)
                    placeAtPointer();
            });
    }
}

void CursorChipWindow::hide() {
    m_rawMotion.reset();
    m_view->setFollowing(false);
    forget(m_view.get());
    m_view->orderOut();
}

void CursorChipWindow::raiseVisibleChips() {
    for (const auto& chip : visibleChips()) {
        if (chip && chip->isVisible())
            chip->raise();
    }
}

} // namespace zs
