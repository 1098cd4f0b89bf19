/*
 * Builds the About content once, in the constructor, as a column with the footer held at the
 * bottom. The footer template takes two routes that have to stay in step: as plain text it is
 * measured to fix the text view's height, and as rich text with a linked name it is shown. Both
 * routes fill in the year first and then the name, and setUpLayout feeds them the same template
 * and year. A click on the link goes through openLink to the desktop.
 */
#include "AboutViewController.h"

#include "AppLanguageType.h"
#include "AssetImages.h"
#include "Bundle.h"
#include "ClickableTextView.h"
#include "LocalizedBundle.h"
#include "MovableWindow.h"

#include <QDate>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>
#include <climits>
#include <cstdio>

namespace zs {
namespace {

// The width the footer is measured at: the About window's fixed 330 less the inset of 30 on each
// side that setUpLayout gives the text view. A change to either has to be made here too, or the
// measured line breaks no longer match those shown.
constexpr int kFooterWidth = 270;
const QString kYear = QStringLiteral("{year}");
const QString kName = QStringLiteral("{name}");
const QString kMaker = QStringLiteral("Zento");

// Plain text format keeps QLabel from reading markup into a localised string or the app's name.
// The parent owns the label.
QLabel* makeLabel(const QString& text, int size, int weight, const char* color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(shellFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, shellColor(color));
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Replaces the first placeholder only and returns a template without one unchanged.
QString withYear(const QString& footerTemplate, int year) {
    QString text = footerTemplate;
    const auto at = text.indexOf(kYear);
    if (at >= 0)
        text.replace(at, kYear.size(), QString::number(year));
    return text;
}

} // namespace

// The font is set before setUpLayout runs, because the footer's height is measured with it.
AboutViewController::AboutViewController(QWidget* parent)
    : QWidget(parent), m_textViewFont(shellFont(11, QFont::Normal)) {
    setUpLayout();
}

// Only the host comes from AppLanguage; the scheme and the path, with its /en/, are the same for
// every language.
QUrl AboutViewController::productPageURL() {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromUtf8(AppLanguage::mainSiteHost()));
    url.setPath(QStringLiteral("/en/quorbix.php"));
    return url;
}

// Has to give the same visible characters as makeFooterText, since the footer's height is measured
// on this text. For example, "{year} {name}" with 2025 gives "2025 Zento".
QString AboutViewController::footerPlainText(const QString& footerTemplate, int year) {
    QString text = withYear(footerTemplate, year);
    const auto at = text.indexOf(kName);
    if (at >= 0)
        text.replace(at, kName.size(), kMaker);
    return text;
}

QString AboutViewController::makeFooterText(const QString& footerTemplate, int year,
                                            const QUrl& link) {
    const QString text = withYear(footerTemplate, year);
    // Searched for after the year is filled in, because that shifts what follows: "{year}" has 6
    // characters and "2025" has 4. The index refers to the unescaped text, so the text is split
    // first and each part escaped afterwards.
    const auto at = text.indexOf(kName);
    const QString base = shellColor("Color939393").name();
    QString html = QStringLiteral("<div align=\"center\" style=\"color:%1\">").arg(base);
    if (at < 0) {
        html += text.toHtmlEscaped();
    } else {
        html += text.left(at).toHtmlEscaped();
        // All three values go into one arg() call, which fills the placeholders in a single pass.
        // With chained calls, a percent sequence in the encoded URL, such as %20, could be taken
        // for a placeholder.
        html +=
            QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">%3</a>")
                .arg(link.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                     shellColor("Color2B52CB").name(), kMaker);
        html += text.mid(at + kName.size()).toHtmlEscaped();
    }
    return html + QStringLiteral("</div>");
}

QString AboutViewController::makeFooterText() const {
    return makeFooterText(localized(QStringLiteral("Copyright_Title")), QDate::currentDate().year(),
                          productPageURL());
}

int AboutViewController::footerHeight(const QString& plainText, const QFont& font) {
    if (plainText.isEmpty())
        return 0;
    const QFontMetrics metrics(font);
    // The INT_MAX height leaves room for any number of wrapped lines, so only the width shapes the
    // result.
    return metrics
        .boundingRect(QRect(0, 0, kFooterWidth, INT_MAX), Qt::TextWordWrap | Qt::AlignHCenter,
                      plainText)
        .height();
}

QString AboutViewController::versionText(const std::string& shortVersion,
                                         const std::string& build) {
    return localizedFormat(QStringLiteral("About_Version"),
                           {QString::fromStdString(shortVersion), QString::fromStdString(build)});
}

void AboutViewController::openLink(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

void AboutViewController::setUpLayout() {
    // A child widget does not fill its own background by default; without this the Window colour
    // set below would not be painted.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, shellColor("ColorF5F6F9"));
    setPalette(background);

    const QString footerTemplate = localized(QStringLiteral("Copyright_Title"));
    // Read once and used for both the measured and the shown footer, so the two cannot differ if
    // the year changes in between.
    const int year = QDate::currentDate().year();
    const int textHeight = footerHeight(footerPlainText(footerTemplate, year), m_textViewFont);

    m_headerView = new WindowHeaderView(localized(QStringLiteral("About")), this);
    m_iconImageView = new QLabel(this);
    m_iconImageView->setPixmap(
        AssetImages::pixmap(QStringLiteral("about_logo"), QSizeF(64, 64), devicePixelRatioF()));
    m_iconImageView->setAlignment(Qt::AlignCenter);
    m_appNameLabel = makeLabel(QString::fromStdString(Bundle::displayName()), 20, QFont::DemiBold,
                               "WindowTextColor", this);
    m_versionLabel = makeLabel(versionText(Bundle::shortVersion(), Bundle::buildVersion()), 12,
                               QFont::Normal, "Color939393", this);
    m_descLabel =
        makeLabel(localized(QStringLiteral("About_Desc")), 14, QFont::Normal, "Color4E4E4E", this);
    m_descLabel->setWordWrap(true);

    m_textView = new ClickableTextView(this);
    m_textView->setFont(m_textViewFont);
    m_textView->configureLinkStyle();
    m_textView->setText(makeFooterText(footerTemplate, year, productPageURL()));
    m_textView->setFixedHeight(textHeight);
    m_textView->onLinkClick = [](const QUrl& url) { openLink(url); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(0);
    layout->addWidget(m_headerView);
    layout->addSpacing(40);
    layout->addWidget(m_iconImageView, 0, Qt::AlignHCenter);
    layout->addSpacing(5);
    // Puts the widget in a row of its own with equal side margins, then adds the gap below it; a
    // spacing of 0 adds no gap. An inset of 49 leaves the description 330 - 98 = 232 to wrap in.
    auto addInset = [&](QWidget* widget, int inset, int spacing) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(inset, 0, inset, 0);
        row->addWidget(widget);
        layout->addLayout(row);
        if (spacing)
            layout->addSpacing(spacing);
    };
    addInset(m_appNameLabel, 16, 5);
    addInset(m_versionLabel, 16, 30);
    addInset(m_descLabel, 49, 0);
    // Takes up the spare height, which keeps the footer at the bottom, above the layout's margin
    // of 12.
    layout->addStretch(1);
    addInset(m_textView, 30, 0);
}

} // namespace zs
