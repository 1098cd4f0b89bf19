#pragma once

#include "OperationType.h"
#include "Subject.h"

#include <QList>
#include <QSizeF>
#include <QWidget>
#include <vector>

class QLabel;

namespace zs {

class GradientView;
class HoverButton;
class LanguageManager;
class OperationContentItem;
class ScreenshotHotKey;

/// The dashboard's content: the application's name, the four capture tiles in one row, the
/// CAPTURE, feedback and settings buttons over a vertical gradient. Follows the interface
/// language and the shortcut settings while it lives. Main thread only.
class MainViewController : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kTileSpacing = 10;

    /// The shared owners when none are given.
    explicit MainViewController(QWidget* parent = nullptr, ScreenshotHotKey* hotKeys = nullptr,
                                LanguageManager* language = nullptr);
    ~MainViewController() override;

    /// Every tile's size: the full height of the row, (W − (n − 1) × 10) / n wide.
    static QSizeF tileSize(QSizeF collection, int count);

    /// The tiles in order: area, screen, window, scrolling.
    const QList<OperationType>& operationItems() const { return m_operationItems; }
    OperationType currentSelectedType() const { return m_currentSelectedType; }
    /// Selects the tile at a position; nothing for the selected one or a position outside.
    void didSelectItem(int position);
    /// Closes the window and, 1 ms later, asks the application delegate for the capture.
    void captureSelectedOperation();
    /// The delegate's operation entry with the dashboard as the source; nothing without one.
    static void dispatchOperation(OperationType operation);
    /// Opens the feedback page through the application menu; the dashboard stays.
    void openFeedback();
    /// Asks the delegate for the settings operation (which closes the dashboard).
    void openSettings();

    GradientView* background() const { return m_background; }
    QLabel* titleLabel() const { return m_titleLabel; }
    HoverButton* feedbackButton() const { return m_feedbackButton; }
    HoverButton* captureButton() const { return m_captureButton; }
    HoverButton* settingsButton() const { return m_settingsButton; }
    QWidget* operationContent() const { return m_operationContent; }
    OperationContentItem* item(int position) const;

    /// Re-titles the buttons and re-reads every tile.
    void updateLocalizedTexts();
    /// Re-reads every tile's title and shortcut, keeping the selection.
    void reloadData();
    /// Makes the tile row (and a fixed-size window around it, by as much) as tall as the
    /// tallest tile's texts need at this content width, at least 160; the change in height.
    /// Every later reload fits the row again at that width.
    int fitTileRow(int contentWidth);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpCollectionView();
    void setUpTitleAndButtons();
    void setUpBackground();
    void subscribeShortcutChanges();
    void subscribeLanguageChanges();
    void layOutTiles();

    ScreenshotHotKey& m_hotKeys;
    LanguageManager& m_language;
    GradientView* m_background = nullptr;
    QWidget* m_operationContent = nullptr;
    HoverButton* m_feedbackButton = nullptr;
    HoverButton* m_captureButton = nullptr;
    HoverButton* m_settingsButton = nullptr;
    QLabel* m_titleLabel = nullptr;
    QList<OperationType> m_operationItems{OperationType::captureArea, OperationType::captureScreen,
                                          OperationType::captureWindow,
                                          OperationType::scrollingCapture};
    OperationType m_currentSelectedType = OperationType::captureArea;
    int m_fittedWidth = 0;
    std::vector<OperationContentItem*> m_items;
    std::vector<Subscription> m_allCancel;
};

} // namespace zs
