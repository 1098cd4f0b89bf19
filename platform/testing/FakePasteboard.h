#pragma once

#include "SystemPasteboard.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <map>
#include <optional>

namespace zs::testing {

/// An in-memory pasteboard whose refusals are chosen per type; install it with
/// SystemPasteboard::setGeneralForTesting.
class FakePasteboard final : public SystemPasteboard {
public:
    void clearContents() override {
        entries.clear();
        ++clears;
    }
    bool setData(const QByteArray& data, const QString& type) override {
        if (refused.contains(type)) {
            return false;
        }
        entries[type] = data;
        order.append(type);
        return true;
    }
    bool setString(const QString& text, const QString& type) override {
        return setData(text.toUtf8(), type);
    }
    std::optional<QByteArray> data(const QString& type) const override {
        const auto found = entries.find(type);
        return found == entries.end() ? std::nullopt : std::optional(found->second);
    }
    QList<QUrl> fileURLs() const override { return files; }

    std::map<QString, QByteArray> entries;
    QStringList order;
    QStringList refused;
    QList<QUrl> files;
    int clears = 0;
};

} // namespace zs::testing
