#pragma once

#include <QObject>
#include <QPalette>
#include <string_view>

namespace zs {

/// Light or dark appearance. Qt 6.4 has no colour-scheme interface, so the appearance is read
/// from the application palette's window colour (dark when its lightness is below the middle),
/// unless an override says otherwise. Emits changed() whenever the result flips: on a palette
/// or theme change of the application and on a new override. Main thread only.
class Appearance : public QObject {
    Q_OBJECT

public:
    enum class Mode { automatic, light, dark };

    /// The application's appearance; on creation it takes its override from the user default
    /// kOverrideKey ("light" or "dark"; anything else follows the palette).
    static Appearance& shared();

    Appearance();
    ~Appearance() override;

    bool isDark() const { return m_dark; }
    Mode overrideMode() const { return m_mode; }
    /// Sets the override for this run (nothing is stored).
    void setOverrideMode(Mode mode);

    /// True when the palette's window colour is darker than the middle grey.
    static bool isDarkPalette(const QPalette& palette);
    /// The mode of a stored override text: "light", "dark", else automatic.
    static Mode modeFromSetting(std::string_view text);

    static constexpr std::string_view kOverrideKey = "appearanceOverride";

signals:
    void changed(bool dark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    Mode m_mode = Mode::automatic;
    bool m_dark = false;
};

} // namespace zs
