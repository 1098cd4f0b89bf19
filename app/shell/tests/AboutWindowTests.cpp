/*
 * Checks the About window's static text helpers for the footer, the version and the product
 * address, then a live controller whose link and close are driven from code. Footer HTML is
 * compared after rendering it to plain text, which pins down what a reader sees, and the link
 * markup is checked separately. The last test routes https links to a local catcher, so no browser
 * opens.
 */
#include "AboutViewController.h"
#include "AboutWindowController.h"
#include "AppLanguageType.h"
#include "ClickableTextView.h"
#include "MovableWindow.h"
#include "TempHome.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QLabel>
#include <QTextDocument>
#include <QUrl>
#include <gtest/gtest.h>

namespace zs {
namespace {

// Qt calls a URL handler by slot name through the meta-object system, so the catcher has to be a
// QObject with a slot named as in setUrlHandler.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Parsing the HTML decodes its entities: a bold tag that was escaped comes back as visible text,
// while real markup would vanish from the result.
QString plain(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

TEST(AboutWindow, TheFooterFillsTheFirstPlaceholdersAndEscapesTheRest) {
    const QUrl link("https://example.test/en/quorbix.php");
    struct Row {
        const char* name;
        const char* footerTemplate;
        const char* shown;
        bool linked;
    };
    const Row rows[] = {
        {"both", "Copyright © {year} {name}. All rights reserved.",
         "Copyright © 2026 Zento. All rights reserved.", true},
        {"only the first year", "{year}–{year} {name}", "2026–{year} Zento", true},
        {"only the first name", "{name} and {name}", "Zento and {name}", true},
        {"no placeholder", "All rights reserved.", "All rights reserved.", false},
        {"markup stays text", "<b>{year}</b> & {name}", "<b>2026</b> & Zento", true},
        {"empty", "", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString html = AboutViewController::makeFooterText(row.footerTemplate, 2026, link);
        EXPECT_EQ(plain(html), row.shown);
        EXPECT_EQ(AboutViewController::footerPlainText(row.footerTemplate, 2026), row.shown);
        // The link belongs to the name, so the rows without a name placeholder have no anchor.
        EXPECT_EQ(html.contains("<a href=\"https://example.test/en/quorbix.php\""), row.linked)
            << html.toStdString();
        if (row.linked) {
            EXPECT_TRUE(html.contains(">Zento</a>"));
        }
    }
    EXPECT_EQ(AboutViewController::footerHeight("", QApplication::font()), 0);
    EXPECT_GT(AboutViewController::footerHeight("x", QApplication::font()), 0);
}

TEST(AboutWindow, VersionThenBuildAndTheProductPage) {
    EXPECT_EQ(AboutViewController::versionText("1.2.0", "120"), "Version 1.2.0 (120)");
    const QUrl page = AboutViewController::productPageURL();
    EXPECT_EQ(page.scheme(), "https");
    EXPECT_EQ(page.host().toStdString(), AppLanguage::mainSiteHost());
    EXPECT_EQ(page.path(), "/en/quorbix.php");
}

TEST(AboutWindow, ALinkClickReachesTheUrlHandlerAndClosingCallsBackOnce) {
    testing::TempHome home;
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    auto controller = AboutWindowController::instantiate();
    int closes = 0;
    // The callback destroys the controller from within its own close notification; a count of 1
    // shows that the destruction does not report a second close.
    controller->onWindowClose = [&] {
        ++closes;
        controller.reset();
    };
    AboutViewController* content = controller->contentViewController();
    const QString footer = content->textView()->text();
    EXPECT_TRUE(plain(footer).contains(QString::number(QDate::currentDate().year())));
    EXPECT_TRUE(plain(footer).contains("Zento"));
    EXPECT_GT(content->textView()->height(), 0);
    EXPECT_EQ(controller->window()->windowTitle(), "About");

    emit content->textView()->linkActivated(AboutViewController::productPageURL().toString());
    emit content->textView()->linkActivated("not a url");
    // Done before the assertion, because a failing ASSERT returns at once and would leave Qt
    // holding a pointer to the destroyed catcher.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.front(), AboutViewController::productPageURL());

    controller->showWindow();
    controller->window()->close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(controller);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace zs

#include "AboutWindowTests.moc"
