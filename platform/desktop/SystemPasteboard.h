#pragma once

#include "LifetimeGuard.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QMimeData;

namespace zs {

/// The general pasteboard: typed entries (MIME names such as "image/png") written as one item
/// after clearContents(). Main thread only.
class SystemPasteboard {
public:
    /// Makes the data of an offered type when a client asks for it; none when it cannot.
    using DataProvider = std::function<std::optional<QByteArray>()>;

    virtual ~SystemPasteboard();

    /// Empties the pasteboard and starts a new item.
    virtual void clearContents() = 0;
    /// Adds data under the type to the current item; false when the system refused it.
    virtual bool setData(const QByteArray& data, const QString& type) = 0;
    /// Offers the type on the current item without its data: the provider runs on the main
    /// thread when a client asks for the type, and is dropped with the item (when it is
    /// replaced, or another client takes the pasteboard). False when the system refused it.
    virtual bool setDataProvider(const QString& type, DataProvider provider) = 0;
    /// Adds text under the type ("text/plain;charset=utf-8" also sets the plain-text form).
    virtual bool setString(const QString& text, const QString& type) = 0;
    /// The data stored under the type, or none.
    virtual std::optional<QByteArray> data(const QString& type) const = 0;
    /// The local file URLs on the pasteboard, in their order.
    virtual QList<QUrl> fileURLs() const = 0;

    /// The pasteboard in use: the Qt clipboard unless a test installed another.
    static SystemPasteboard& general();
    /// Installs a pasteboard for tests (nullptr restores the Qt clipboard); not owned.
    static void setGeneralForTesting(SystemPasteboard* pasteboard);

    static constexpr const char* plainTextType = "text/plain;charset=utf-8";
};

/// Over QClipboard. On X11 the data lives in this process; a write counts as accepted when the
/// clipboard holds our data afterwards (we own the selection). The item is kept only in the
/// clipboard's own data object, so it is freed as soon as another client takes the clipboard.
class QtPasteboard final : public SystemPasteboard {
public:
    void clearContents() override;
    bool setData(const QByteArray& data, const QString& type) override;
    bool setDataProvider(const QString& type, DataProvider provider) override;
    bool setString(const QString& text, const QString& type) override;
    std::optional<QByteArray> data(const QString& type) const override;
    QList<QUrl> fileURLs() const override;

    /// Makes the following writes count as refused, as when another client keeps the
    /// selection; for tests of the refusal path against the real clipboard.
    void setRefusingForTesting(bool refusing) { m_refusing = refusing; }

private:
    bool publish(const QString& type, const QByteArray& data, DataProvider provider);

    bool m_refusing = false;
    /// The item published since the last clear, which later types join; the clipboard owns it.
    QMimeData* m_openItem = nullptr;
    bool m_clearPending = false;
    LifetimeGuard m_lifetime;
};

} // namespace zs
