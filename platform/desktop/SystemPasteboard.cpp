#include "SystemPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace zs {

namespace {

SystemPasteboard* g_testPasteboard = nullptr;

} // namespace

SystemPasteboard::~SystemPasteboard() = default;

SystemPasteboard& SystemPasteboard::general() {
    if (g_testPasteboard != nullptr) {
        return *g_testPasteboard;
    }
    static QtPasteboard qtPasteboard;
    return qtPasteboard;
}

void SystemPasteboard::setGeneralForTesting(SystemPasteboard* pasteboard) {
    g_testPasteboard = pasteboard;
}

void QtPasteboard::clearContents() {
    m_entries.clear();
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear(QClipboard::Clipboard);
    }
}

bool QtPasteboard::publish(const QString& type, const QByteArray& data) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr || m_refusing) {
        return false;
    }
    m_entries.append({type, data});
    // QClipboard takes whole items, so each added type re-publishes the item built so far;
    // the byte arrays are shared, not copied.
    auto* mime = new QMimeData;
    for (const auto& [entryType, bytes] : m_entries) {
        mime->setData(entryType, bytes);
        if (entryType == QLatin1String(plainTextType)) {
            mime->setData(QStringLiteral("text/plain"), bytes);
        }
    }
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    if (clipboard->mimeData(QClipboard::Clipboard) != mime) {
        m_entries.removeLast();
        return false;
    }
    return true;
}

bool QtPasteboard::setData(const QByteArray& data, const QString& type) {
    return publish(type, data);
}

bool QtPasteboard::setString(const QString& text, const QString& type) {
    return publish(type, text.toUtf8());
}

std::optional<QByteArray> QtPasteboard::data(const QString& type) const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (mime == nullptr || !mime->hasFormat(type)) {
        return std::nullopt;
    }
    return mime->data(type);
}

QList<QUrl> QtPasteboard::fileURLs() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    QList<QUrl> files;
    if (mime == nullptr || !mime->hasUrls()) {
        return files;
    }
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) {
            files.append(url);
        }
    }
    return files;
}

} // namespace zs
