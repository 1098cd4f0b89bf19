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

namespace {

/// The item we own: ready bytes, or a provider asked on each request (QClipboard asks its data
/// object for every conversion another client wants).
class PasteboardItem final : public QMimeData {
public:
    struct Entry {
        QString type;
        QByteArray data;
        SystemPasteboard::DataProvider provider;
    };

    explicit PasteboardItem(QList<Entry> entries) : m_entries(std::move(entries)) {}

    const QList<Entry>& entries() const { return m_entries; }

    QStringList formats() const override {
        QStringList types;
        for (const Entry& entry : m_entries) {
            types.append(entry.type);
            if (entry.type == QLatin1String(SystemPasteboard::plainTextType)) {
                types.append(QStringLiteral("text/plain"));
            }
        }
        return types;
    }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        for (const Entry& entry : m_entries) {
            const bool plainText = type == QLatin1String("text/plain") &&
                                   entry.type == QLatin1String(SystemPasteboard::plainTextType);
            if (entry.type != type && !plainText) {
                continue;
            }
            if (!entry.provider) {
                return entry.data;
            }
            std::optional<QByteArray> bytes = entry.provider();
            return bytes ? QVariant(std::move(*bytes)) : QVariant();
        }
        return {};
    }

private:
    QList<Entry> m_entries;
};

} // namespace

void QtPasteboard::clearContents() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear(QClipboard::Clipboard);
    }
}

bool QtPasteboard::publish(const QString& type, const QByteArray& data, DataProvider provider) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr || m_refusing) {
        return false;
    }
    // QClipboard takes whole items, so each added type re-publishes the item built so far;
    // the byte arrays are shared, not copied.
    QList<PasteboardItem::Entry> entries;
    if (clipboard->ownsClipboard()) {
        if (const auto* current =
                dynamic_cast<const PasteboardItem*>(clipboard->mimeData(QClipboard::Clipboard))) {
            entries = current->entries();
        }
    }
    entries.append({type, data, std::move(provider)});
    auto* mime = new PasteboardItem(std::move(entries));
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    return clipboard->mimeData(QClipboard::Clipboard) == mime;
}

bool QtPasteboard::setData(const QByteArray& data, const QString& type) {
    return publish(type, data, {});
}

bool QtPasteboard::setDataProvider(const QString& type, DataProvider provider) {
    if (!provider) {
        return false;
    }
    return publish(type, {}, std::move(provider));
}

bool QtPasteboard::setString(const QString& text, const QString& type) {
    return publish(type, text.toUtf8(), {});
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
