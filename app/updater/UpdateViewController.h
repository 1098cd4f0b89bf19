#pragma once

#include "AppKitUpdateManager.h"
#include "AssetColors.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;

namespace zs {

class GradientButton;
class GradientProgressBar;
class LoadingIndicator;

/// The update window's content: the application icon, a status picture with the busy
/// indicator over it, the title and description, the download bar and two buttons, shown for
/// one UpdateStateModel at a time. Main thread only.
class UpdateViewController : public QWidget {
    Q_OBJECT

public:
    explicit UpdateViewController(QWidget* parent = nullptr);
    ~UpdateViewController() override;

    static constexpr int width = 480;
    static constexpr int height = 204;

    /// Shows the model; the left and right buttons run the two actions from now on.
    void configure(const UpdateStateModel& model, std::function<void()> leftAction,
                   std::function<void()> rightAction);

    GradientButton* leftButton() const { return m_leftButton; }
    GradientButton* rightButton() const { return m_rightButton; }
    GradientProgressBar* progressView() const { return m_progressView; }
    QLabel* titleLable() const { return m_titleLable; }
    QLabel* descriptionLable() const { return m_descriptionLable; }
    /// The status picture's name ("bg" or "icon_red") and whether it shows.
    const QString& statusImageName() const { return m_statusImageName; }
    bool isStatusImageShown() const;
    bool isLoadingShown() const;
    bool isLoadingRotating() const;

    /// The two button gradients.
    const QList<NamedColor>& buttonFixColor() const { return m_buttonFixColor; }
    const QList<NamedColor>& buttonNormalColor() const { return m_buttonNormalColor; }

private:
    void leftButtonAction();
    void rightButtonAction();
    void setStatusImage(const QString& name);
    void startLoadingRotation();
    void stopLoadingRotation();
    void emphasise(GradientButton* button, bool emphasised);

    QList<NamedColor> m_buttonFixColor;
    QList<NamedColor> m_buttonNormalColor;
    std::function<void()> m_leftBlockHandle;
    std::function<void()> m_rightBlockHandle;

    QLabel* m_icon = nullptr;
    QLabel* m_bgImageView = nullptr;
    LoadingIndicator* m_loadContainerView = nullptr;
    QLabel* m_titleLable = nullptr;
    QLabel* m_descriptionLable = nullptr;
    GradientProgressBar* m_progressView = nullptr;
    GradientButton* m_leftButton = nullptr;
    GradientButton* m_rightButton = nullptr;
    QString m_statusImageName;
};

} // namespace zs
