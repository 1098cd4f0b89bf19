/*
 * Turns the colour table compiled into the program into a lookup by name. The first lookup reads
 * the resource, parses its "colors" object and decodes each light and dark value; a value that
 * cannot be decoded becomes an invalid QColor, and that drops its entry. The resulting hash is not
 * modified after it is built, so later lookups only read it.
 */
#include "AssetColors.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zs {

namespace {

// A value that is neither text nor an array converts to an empty array and fails the size check.
// One component outside 0 to 1 rejects the whole colour; nothing is clamped.
QColor colorFromJson(const QJsonValue& value) {
    if (value.isString())
        return AssetColors::colorFromHex(value.toString());
    const QJsonArray parts = value.toArray();
    if (parts.size() != 4)
        return {};
    float c[4];
    for (int i = 0; i < 4; ++i) {
        if (!parts[i].isDouble())
            return {};
        const double v = parts[i].toDouble();
        if (!(v >= 0.0 && v <= 1.0))
            return {};
        c[i] = float(v);
    }
    return QColor::fromRgbF(c[0], c[1], c[2], c[3]);
}

} // namespace

QColor AssetColors::colorFromHex(const QString& text) {
    // The lengths include the '#': 7 for six digits, 9 for eight.
    if (!text.startsWith(u'#') || (text.size() != 7 && text.size() != 9))
        return {};
    bool ok = false;
    const uint rgb = text.mid(1, 6).toUInt(&ok, 16);
    if (!ok)
        return {};
    uint alpha = 255;
    if (text.size() == 9) {
        alpha = text.mid(7, 2).toUInt(&ok, 16);
        if (!ok)
            return {};
    }
    // "#2B6EE580" arrives as rgb 0x2B6EE5 and alpha 0x80, which gives 43, 110, 229 and 128.
    return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF), int(alpha));
}

// A bad entry does not stop the parse, so the list can hold colours while error is set; with
// several bad entries error names the last one. A missing "colors" object gives an empty list and
// no error.
QList<NamedColor> AssetColors::parse(const QByteArray& json, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    QList<NamedColor> colors;
    if (!document.isObject()) {
        if (error)
            *error = parseError.error == QJsonParseError::NoError ? QStringLiteral("not an object")
                                                                  : parseError.errorString();
        return colors;
    }
    const QJsonObject table = document.object().value(QStringLiteral("colors")).toObject();
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        NamedColor color{it.key(), colorFromJson(entry.value(QStringLiteral("light"))), {}};
        // A "dark" value that is present but malformed does not fall back to light; it makes the
        // entry unusable.
        color.dark = entry.contains(QStringLiteral("dark"))
                         ? colorFromJson(entry.value(QStringLiteral("dark")))
                         : color.light;
        if (color.light.isValid() && color.dark.isValid())
            colors << color;
        else if (error)
            *error = QStringLiteral("bad entry %1").arg(it.key());
    }
    return colors;
}

std::optional<NamedColor> AssetColors::find(const QString& name) {
    // Initialisation of a local static runs once even with concurrent callers. If the resource
    // cannot be opened, the table stays empty for the life of the process.
    static const QHash<QString, NamedColor> table = [] {
        QHash<QString, NamedColor> byName;
        QFile file(QStringLiteral(":/zento/Assets/Colors.json"));
        if (file.open(QIODevice::ReadOnly)) {
            for (const NamedColor& color : parse(file.readAll()))
                byName.insert(color.name, color);
        }
        return byName;
    }();
    auto it = table.constFind(name);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

NamedColor AssetColors::named(const QString& name) {
    return find(name).value_or(NamedColor{name, Qt::transparent, Qt::transparent});
}

} // namespace zs
