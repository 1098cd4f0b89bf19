#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace zs {

/// A named colour of the asset catalogue with its light and dark values.
struct NamedColor {
    QString name;
    QColor light;
    QColor dark;
    /// The value for an appearance.
    QColor resolved(bool darkAppearance) const { return darkAppearance ? dark : light; }
    /// A colour that is the same in both appearances.
    static NamedColor fixed(const QColor& color) { return {QString(), color, color}; }
};

/// The named colours of resources/Assets/Colors.json (compiled in as ":/zento/Assets/Colors.json"):
/// each entry holds "light" and optionally "dark" (else the light value serves both), as
/// [red, green, blue, alpha] in 0...1 or as "#RRGGBB" / "#RRGGBBAA". Read once, on first use,
/// from any thread.
class AssetColors {
public:
    /// The colour of that name; nullopt when the table has no usable entry for it.
    static std::optional<NamedColor> find(const QString& name);
    /// The colour of that name, or a clear one (a missing entry is a fault of the build).
    static NamedColor named(const QString& name);
    /// Parses a table; entries that are not well-formed are left out.
    static QList<NamedColor> parse(const QByteArray& json, QString* error = nullptr);
    /// "#RRGGBB" or "#RRGGBBAA"; an invalid colour for anything else.
    static QColor colorFromHex(const QString& text);
};

} // namespace zs
