#include "UpdateViewController.h"

#include "AssetImages.h"
#include "GradientButton.h"
#include "GradientProgressBar.h"
#include "LocalizedBundle.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zs {

/// The 16-point busy indicator: the image "loading", turning once a second while it rotates.
class LoadingIndicator : public QWidget {
public:
    explicit LoadingIndicator(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        m_rotation = new QVariantAnimation(this);
        m_rotation->setStartValue(0.0);
        // A turn of −2π with y up is clockwise on screen: +360° in Qt's y-down painter.
        m_rotation->setEndValue(360.0);
        m_rotation->setDuration(1000);
        m_rotation->setLoopCount(-1);
        QObject::connect(m_rotation, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant& value) {
                             m_angle = value.toReal();
                             update();
                         });
    }

    void start() {
        m_rotation->stop();
        m_angle = 0;
        m_rotation->start();
    }
    void stop() {
        m_rotation->stop();
        m_angle = 0;
        update();
    }
    bool isRotating() const { return m_rotation->state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF size(16, 16);
        const QImage image =
            AssetImages::render(QStringLiteral("loading"), size, devicePixelRatioF());
        painter.translate(QRectF(rect()).center());
        painter.rotate(m_angle);
        painter.drawImage(QRectF(QPointF(-8, -8), size), image);
    }

private:
    QVariantAnimation* m_rotation = nullptr;
    qreal m_angle = 0;
};

namespace {

NamedColor named(const char* name) {
    return AssetColors::named(QString::fromLatin1(name));
}

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QString format(const std::string& pattern, const QStringList& arguments) {
    return formatLocalized(text(pattern), arguments);
}

QString first(const std::vector<std::string>& list) {
    return list.empty() ? QString() : text(list.front());
}

QString last(const std::vector<std::string>& list) {
    return list.empty() ? QString() : text(list.back());
}

QPixmap applicationIcon(qreal ratio) {
    const QIcon icon = AppKitUpdateManager::hostAppIcon();
    if (!icon.isNull())
        return icon.pixmap(QSize(64, 64), ratio);
    return AssetImages::pixmap(QStringLiteral("statusBar"), QSizeF(64, 64), ratio,
                               QColor(0x62, 0x33, 0xFF));
}

} // namespace

UpdateViewController::UpdateViewController(QWidget* parent)
    : QWidget(parent), m_buttonFixColor{named("#6233FFF5"), named("#1E83E8F5")},
      m_buttonNormalColor{named("#FFFFFFF5"), named("#FFFFFFF5")} {
    setFixedSize(width, height);

    m_icon = new QLabel(this);
    m_icon->setGeometry(24, 28, 64, 64);
    m_icon->setPixmap(applicationIcon(devicePixelRatioF()));

    m_bgImageView = new QLabel(this);
    m_bgImageView->setGeometry(66, 70, 26, 26);
    m_loadContainerView = new LoadingIndicator(this);
    m_loadContainerView->setGeometry(71, 75, 16, 16);

    // Title and description wrap, and the description moves down under a two-line title.
    auto* texts = new QWidget(this);
    texts->setGeometry(108, 22, width - 108 - 24, 90);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_titleLable = new QLabel(texts);
    m_titleLable->setWordWrap(true);
    QFont titleFont = font();
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    m_titleLable->setFont(titleFont);
    m_descriptionLable = new QLabel(texts);
    m_descriptionLable->setWordWrap(true);
    m_descriptionLable->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont descriptionFont = font();
    descriptionFont.setPixelSize(12);
    m_descriptionLable->setFont(descriptionFont);
    column->addWidget(m_titleLable);
    column->addWidget(m_descriptionLable);
    column->addStretch(1);

    m_progressView = new GradientProgressBar(this);
    m_progressView->setGeometry(108, 126, width - 108 - 24, 8);

    m_rightButton = new GradientButton(this);
    m_rightButton->setGeometry(width - 24 - 120, height - 24 - 32, 120, 32);
    m_leftButton = new GradientButton(this);
    m_leftButton->setGeometry(width - 24 - 120 - 12 - 120, height - 24 - 32, 120, 32);

    // The view's set-up once it is loaded.
    m_leftButton->setBorderColor(named("#CCCCCC"));
    m_leftButton->setBorderWidth(1);
    m_leftButton->setCustomCornerRadius(4);
    m_leftButton->setGradientAngle(96);
    m_leftButton->setGradientColors(m_buttonFixColor);
    m_rightButton->setBorderColor(m_leftButton->borderColor());
    m_rightButton->setBorderWidth(m_leftButton->borderWidth());
    m_rightButton->setCustomCornerRadius(m_leftButton->customCornerRadius());
    m_rightButton->setGradientAngle(m_leftButton->gradientAngle());
    m_rightButton->setGradientColors(m_leftButton->gradientColors());
    connect(m_leftButton, &QAbstractButton::clicked, this, [this] { leftButtonAction(); });
    connect(m_rightButton, &QAbstractButton::clicked, this, [this] { rightButtonAction(); });

    m_progressView->setGradientColors({named("#6233FFF5"), named("#1E83E8F5")});
    m_progressView->setCapsule(true);
    m_progressView->setBorderColor(named("#E2E2E2"));
}

UpdateViewController::~UpdateViewController() = default;

void UpdateViewController::leftButtonAction() {
    if (m_leftBlockHandle)
        m_leftBlockHandle();
}

void UpdateViewController::rightButtonAction() {
    if (m_rightBlockHandle)
        m_rightBlockHandle();
}

bool UpdateViewController::isStatusImageShown() const {
    return !m_bgImageView->isHidden();
}

bool UpdateViewController::isLoadingShown() const {
    return !m_loadContainerView->isHidden();
}

bool UpdateViewController::isLoadingRotating() const {
    return m_loadContainerView->isRotating();
}

void UpdateViewController::setStatusImage(const QString& name) {
    m_statusImageName = name;
    m_bgImageView->setPixmap(AssetImages::pixmap(name, QSizeF(26, 26), devicePixelRatioF()));
    m_bgImageView->show();
}

void UpdateViewController::startLoadingRotation() {
    m_loadContainerView->start();
}

void UpdateViewController::stopLoadingRotation() {
    m_loadContainerView->stop();
}

void UpdateViewController::emphasise(GradientButton* button, bool emphasised) {
    if (emphasised) {
        button->setGradientColors(m_buttonFixColor);
        button->setTitleColor(NamedColor::fixed(Qt::white));
    } else {
        button->setGradientColors(m_buttonNormalColor);
        button->setTitleColor(named("#00000089"));
    }
}

void UpdateViewController::configure(const UpdateStateModel& model,
                                     std::function<void()> leftAction,
                                     std::function<void()> rightAction) {
    m_leftBlockHandle = std::move(leftAction);
    m_rightBlockHandle = std::move(rightAction);
    if (QWidget* top = window(); top && top != this)
        top->setWindowTitle(text(model.windowName));

    const QString appName = text(model.appName);
    const QString newVersion = text(model.newVersion);
    const QString oldVersion = text(model.oldVersion);
    const auto& buttons = model.buttonList;
    double progress = 0;
    bool showProgress = false;
    bool busy = false;
    QString statusImage;

    switch (model.state.kind) {
    case UpdateStateKind::available:
        m_titleLable->setText(format(model.title, {appName, newVersion}));
        m_descriptionLable->setText(format(model.description, {oldVersion}));
        m_leftButton->show();
        emphasise(m_leftButton, false);
        m_leftButton->setTitle(first(buttons));
        emphasise(m_rightButton, true);
        m_rightButton->setTitle(last(buttons));
        break;
    case UpdateStateKind::upToDate:
        m_titleLable->setText(text(model.title));
        m_descriptionLable->setText(format(model.description, {appName, newVersion}));
        m_leftButton->hide();
        m_rightButton->show();
        emphasise(m_rightButton, true);
        m_rightButton->setTitle(first(buttons));
        break;
    case UpdateStateKind::required:
        m_titleLable->setText(format(model.title, {appName, newVersion}));
        m_descriptionLable->setText(format(model.description, {oldVersion, appName}));
        m_leftButton->hide();
        m_rightButton->show();
        emphasise(m_rightButton, true);
        m_rightButton->setTitle(first(buttons));
        break;
    case UpdateStateKind::downloading:
        m_titleLable->setText(text(model.title));
        m_descriptionLable->setText(format(model.description, {appName, newVersion}));
        m_leftButton->hide();
        m_rightButton->setVisible(!model.isForceUpdate);
        emphasise(m_rightButton, true);
        m_rightButton->setTitle(first(buttons));
        showProgress = true;
        progress = model.progress;
        break;
    case UpdateStateKind::installing:
        m_titleLable->setText(text(model.title));
        m_descriptionLable->setText(text(model.description));
        m_leftButton->hide();
        m_rightButton->setVisible(!model.isForceUpdate);
        emphasise(m_rightButton, false);
        m_rightButton->setTitle(first(buttons));
        statusImage = QStringLiteral("bg");
        busy = true;
        break;
    case UpdateStateKind::instaled:
        m_titleLable->setText(format(model.title, {appName, newVersion}));
        m_descriptionLable->setText(format(model.description, {appName}));
        m_leftButton->hide();
        m_rightButton->show();
        emphasise(m_rightButton, true);
        m_rightButton->setTitle(first(buttons));
        break;
    case UpdateStateKind::checkFailed:
    case UpdateStateKind::updateFailed:
        m_titleLable->setText(text(model.title));
        m_descriptionLable->setText(model.state.kind == UpdateStateKind::checkFailed
                                        ? format(model.description, {appName})
                                        : text(model.description));
        m_leftButton->show();
        emphasise(m_leftButton, false);
        m_leftButton->setTitle(first(buttons));
        m_rightButton->show();
        emphasise(m_rightButton, true);
        m_rightButton->setTitle(last(buttons));
        statusImage = QStringLiteral("icon_red");
        break;
    case UpdateStateKind::checking:
        m_titleLable->setText(text(model.title));
        m_descriptionLable->setText(format(model.description, {appName}));
        m_leftButton->hide();
        emphasise(m_rightButton, false);
        m_rightButton->setTitle(first(buttons));
        statusImage = QStringLiteral("bg");
        busy = true;
        break;
    }

    if (statusImage.isEmpty())
        m_bgImageView->hide();
    else
        setStatusImage(statusImage);
    m_loadContainerView->setVisible(busy);
    if (busy)
        startLoadingRotation();
    else
        stopLoadingRotation();
    m_progressView->setVisible(showProgress);
    m_progressView->setProgress(progress);
}

} // namespace zs
