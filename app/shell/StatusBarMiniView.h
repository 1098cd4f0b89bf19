#pragma once

#include "OperationType.h"

#include <QList>
#include <QWidget>
#include <functional>

namespace zs {

class StatusBarTableCellView;
class StatusBarTableRowView;

/// The mini menu's table: the seven operations top-down, each a row view holding its cell. A
/// press on a row performs its operation at once. Built afresh for every opening, so titles
/// and hints are those in effect at that moment. Main thread only.
class StatusBarMiniView : public QWidget {
    Q_OBJECT

public:
    /// Builds and lays out every row inside `width`, or as wide as the widest row needs,
    /// starting at y = top.
    explicit StatusBarMiniView(QWidget* parent = nullptr, int width = 280, int top = 0);

    static const QList<OperationType>& operationList();
    /// The operations whose rows draw a separator at their top.
    static const QList<OperationType>& showSpetor();

    static int numberOfRows();
    /// 44, 44, 40, 40, 44, 48, 44 for the rows; 40 for an index outside the list.
    static int heightOfRow(int row);
    /// A new row view; its separator is on exactly for the rows of showSpetor().
    static StatusBarTableRowView* rowViewForRow(int row, QWidget* parent = nullptr);
    /// A configured cell, or null for an index outside the list.
    static StatusBarTableCellView* viewForRow(int row, QWidget* parent = nullptr);

    /// quit ends the application without asking; every other operation goes to the
    /// application delegate's operation entry with the menu as its source (nothing without
    /// a delegate). An override set for tests receives them all instead.
    static void performOperation(OperationType operation);
    static void setPerformOperationForTesting(std::function<void(OperationType)> handler);

    const QList<StatusBarTableRowView*>& rows() const { return m_rows; }
    const QList<StatusBarTableCellView*>& cells() const { return m_cells; }

private:
    QList<StatusBarTableRowView*> m_rows;
    QList<StatusBarTableCellView*> m_cells;
};

} // namespace zs
