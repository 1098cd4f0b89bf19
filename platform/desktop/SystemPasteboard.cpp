#include "SystemPasteboard.h"

#include "Dispatch.h"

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
    void append(Entry entry) { m_entries.append(std::move(entry)); }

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

// Each publication is a round trip to the X server (the selection's owner is set and read
// back), so an item is published once, with its first type: the types added after it join the
// published item, which other clients ask for its types at each request. A clear is only
// noted; the next type starts the new item, and when none comes on this turn the clipboard is
// emptied then. No other client is served in between: requests are answered on this thread.
void QtPasteboard::clearContents() {
    m_openItem = nullptr;
    if (std::exchange(m_clearPending, true)) {
        return;
    }
    DispatchQueue::main().async([this, alive = m_lifetime.token()] {
        if (!alive || !std::exchange(m_clearPending, false)) {
            return;
        }
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear(QClipboard::Clipboard);
        }
    });
}

bool QtPasteboard::publish(const QString& type, const QByteArray& data, DataProvider provider) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr || m_refusing) {
        return false;
    }
    if (m_openItem != nullptr && clipboard->ownsClipboard()) {
        // Still our item (the clipboard deletes what it replaces, so compare by type too).
        const auto* current =
            dynamic_cast<const PasteboardItem*>(clipboard->mimeData(QClipboard::Clipboard));
        if (current != nullptr && current == m_openItem) {
            static_cast<PasteboardItem*>(m_openItem)->append({type, data, std::move(provider)});
            return true;
        }
    }
    // No item of ours is open (none yet, or another client took it, or someone else set the
    // clipboard): a new one is published, with the types of the item we hold unless a clear
    // came between.
    QList<PasteboardItem::Entry> entries;
    if (!m_clearPending && clipboard->ownsClipboard()) {
        if (const auto* current =
                dynamic_cast<const PasteboardItem*>(clipboard->mimeData(QClipboard::Clipboard))) {
            entries = current->entries();
        }
    }
    m_clearPending = false;
    entries.append({type, data, std::move(provider)});
    auto* mime = new PasteboardItem(std::move(entries));
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    if (clipboard->mimeData(QClipboard::Clipboard) != mime) {
        m_openItem = nullptr;
        return false;
    }
    m_openItem = mime;
    return true;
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
    if (m_clearPending) {
        return std::nullopt;
    }
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (mime == nullptr || !mime->hasFormat(type)) {
        return std::nullopt;
    }
    return mime->data(type);
}

QList<QUrl> QtPasteboard::fileURLs() const {
    if (m_clearPending) {
        return {};
    }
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
