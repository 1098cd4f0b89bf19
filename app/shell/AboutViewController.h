#pragma once

#include <QFont>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <string>

class QLabel;

namespace zs {

class ClickableTextView;
class WindowHeaderView;

/// The About window's content: logo, name, version and build, description and the footer
/// line whose maker's name links to the product page. The texts are those of the language in
/// effect when it is built. Main thread only.
class AboutViewController : public QWidget {
    Q_OBJECT

public:
    explicit AboutViewController(QWidget* parent = nullptr);

    WindowHeaderView* headerView() const { return m_headerView; }
    QLabel* iconImageView() const { return m_iconImageView; }
    QLabel* appNameLabel() const { return m_appNameLabel; }
    QLabel* versionLabel() const { return m_versionLabel; }
    QLabel* descLabel() const { return m_descLabel; }
    ClickableTextView* textView() const { return m_textView; }
    const QFont& textViewFont() const { return m_textViewFont; }

    /// The footer of the localised "Copyright_Title" for this year, as rich text.
    QString makeFooterText() const;
    /// The template's first "{year}" becomes the year's digits, then the first "{name}" becomes
    /// "Zento" linked to the URL; every other character is escaped, so the result shows the
    /// template's text as it stands.
    static QString makeFooterText(const QString& footerTemplate, int year, const QUrl& link);
    /// The same text without markup.
    static QString footerPlainText(const QString& footerTemplate, int year);
    /// The footer's height for a width of 270: 0 for an empty text.
    static int footerHeight(const QString& plainText, const QFont& font);
    /// The localised "About_Version" filled with the short version, then the build.
    static QString versionText(const std::string& shortVersion, const std::string& build);
    /// https, the maker's main site, "/en/quorbix.php".
    static QUrl productPageURL();
    /// Opens the URL with the desktop's handler (the web browser).
    static void openLink(const QUrl& url);

private:
    void setUpLayout();

    QFont m_textViewFont;
    WindowHeaderView* m_headerView = nullptr;
    QLabel* m_iconImageView = nullptr;
    QLabel* m_appNameLabel = nullptr;
    QLabel* m_versionLabel = nullptr;
    QLabel* m_descLabel = nullptr;
    ClickableTextView* m_textView = nullptr;
};

} // namespace zs
