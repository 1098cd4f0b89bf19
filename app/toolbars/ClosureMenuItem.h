#pragma once

#include <QAction>
#include <QKeySequence>
#include <QString>
#include <functional>

namespace zs {

/// A menu item that runs its handler each time it is chosen. Main thread only.
class ClosureMenuItem : public QAction {
    Q_OBJECT

public:
    ClosureMenuItem(const QString& title, std::function<void()> handler,
                    const QKeySequence& keyEquivalent = {}, QObject* parent = nullptr);

    /// Runs the handler (what choosing the item does).
    void run();

private:
    std::function<void()> m_handler;
};

} // namespace zs
