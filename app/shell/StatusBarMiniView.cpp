#include "StatusBarMiniView.h"

#include "AppDelegate.h"
#include "StatusBarTableCellView.h"
#include "StatusBarTableRowView.h"

#include <QCoreApplication>
#include <algorithm>

namespace zs {

namespace {

std::function<void(OperationType)>& operationOverride() {
    static std::function<void(OperationType)> handler;
    return handler;
}

} // namespace

const QList<OperationType>& StatusBarMiniView::operationList() {
    static const QList<OperationType> list{OperationType::openScreenshot,
                                           OperationType::captureArea,
                                           OperationType::captureWindow,
                                           OperationType::captureScreen,
                                           OperationType::scrollingCapture,
                                           OperationType::settings,
                                           OperationType::quit};
    return list;
}

const QList<OperationType>& StatusBarMiniView::showSpetor() {
    static const QList<OperationType> list{OperationType::captureArea, OperationType::settings,
                                           OperationType::quit};
    return list;
}

int StatusBarMiniView::numberOfRows() {
    return int(operationList().size());
}

int StatusBarMiniView::heightOfRow(int row) {
    if (row < 0 || row >= numberOfRows())
        return 40;
    switch (operationList().at(row)) {
    case OperationType::openScreenshot:
    case OperationType::captureArea:
    case OperationType::scrollingCapture:
    case OperationType::quit:
        return 44;
    case OperationType::settings:
        return 48;
    case OperationType::captureWindow:
    case OperationType::captureScreen:
        return 40;
    }
    return 40;
}

StatusBarTableRowView* StatusBarMiniView::rowViewForRow(int row, QWidget* parent) {
    auto* view = new StatusBarTableRowView(parent);
    if (row >= 0 && row < numberOfRows())
        view->setShowSeparator(showSpetor().contains(operationList().at(row)));
    return view;
}

StatusBarTableCellView* StatusBarMiniView::viewForRow(int row, QWidget* parent) {
    if (row < 0 || row >= numberOfRows())
        return nullptr;
    auto* cell = new StatusBarTableCellView(parent);
    cell->configure(operationList().at(row));
    return cell;
}

void StatusBarMiniView::setPerformOperationForTesting(std::function<void(OperationType)> handler) {
    operationOverride() = std::move(handler);
}

void StatusBarMiniView::performOperation(OperationType operation) {
    if (operationOverride()) {
        operationOverride()(operation);
        return;
    }
    if (operation == OperationType::quit) {
        // exit, not quit: quit asks every window first, and a mandatory update's window would
        // refuse.
        QCoreApplication::exit(0);
        return;
    }
    if (AppDelegate* delegate = AppDelegate::current())
        delegate->performOperation(operation, CaptureTriggerContext::Source::menu);
}

StatusBarMiniView::StatusBarMiniView(QWidget* parent, int width, int top) : QWidget(parent) {
    for (int row = 0; row < numberOfRows(); ++row) {
        StatusBarTableRowView* rowView = rowViewForRow(row, this);
        StatusBarTableCellView* cell = viewForRow(row, rowView);
        const OperationType operation = operationList().at(row);
        rowView->onPressed = [operation] { performOperation(operation); };
        m_rows << rowView;
        m_cells << cell;
        // The longest translation widens the menu rather than running into its hint.
        width = std::max(width, cell->requiredWidth());
    }
    int y = top;
    for (int row = 0; row < numberOfRows(); ++row) {
        const int height = heightOfRow(row);
        m_rows[row]->setGeometry(0, y, width, height);
        m_cells[row]->setGeometry(0, 0, width, height);
        // A hidden widget hears of its new size only when shown; lay it out now.
        m_cells[row]->layoutContent();
        y += height;
    }
    resize(width, y);
}

} // namespace zs
