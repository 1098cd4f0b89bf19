/*
 * Keeps written bytes and offered providers in two maps, and a successful write moves a type into
 * one and out of the other, so data() has one answer per type. Types in refused are turned away
 * before anything changes. The public fields let a test prepare refusals and files and inspect the
 * outcome.
 */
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
/// SystemPasteboard::setGeneralForTesting. Offered types are made when data() asks for them.
class FakePasteboard final : public SystemPasteboard {
public:
    // Leaves order, refused and files as they are, so order spans clears.
    void clearContents() override {
        entries.clear();
        providers.clear();
        ++clears;
    }
    bool setData(const QByteArray& data, const QString& type) override {
        if (refused.contains(type)) {
            return false;
        }
        providers.erase(type);
        entries[type] = data;
        // A type written twice is listed twice.
        order.append(type);
        return true;
    }
    bool setDataProvider(const QString& type, DataProvider provider) override {
        if (refused.contains(type) || !provider) {
            return false;
        }
        entries.erase(type);
        providers[type] = std::move(provider);
        order.append(type);
        return true;
    }
    bool setString(const QString& text, const QString& type) override {
        return setData(text.toUtf8(), type);
    }
    std::optional<QByteArray> data(const QString& type) const override {
        if (const auto found = entries.find(type); found != entries.end()) {
            return found->second;
        }
        if (const auto offered = providers.find(type); offered != providers.end()) {
            // Runs the provider on every call; the result is not kept in entries.
            return offered->second();
        }
        return std::nullopt;
    }
    QList<QUrl> fileURLs() const override { return files; }

    std::map<QString, QByteArray> entries;
    std::map<QString, DataProvider> providers;
    QStringList order;
    QStringList refused;
    QList<QUrl> files;
    int clears = 0;
};

} // namespace zs::testing
