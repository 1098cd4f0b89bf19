/*
 * Three paths lead to update(): construction, a new override, and the application's palette or
 * theme events caught by the event filter. It works out the answer afresh from the mode and emits
 * only when that differs from the stored one. The filter is attached only if the application
 * object exists at construction, so shared() must first be called after that object is made.
 */
#include "Appearance.h"

#include "UserDefaults.h"

#include <QEvent>
#include <QGuiApplication>

namespace zs {

Appearance& Appearance::shared() {
    // Never deleted, so no destructor runs for it during static teardown, when the application may
    // be gone.
    static Appearance* appearance = [] {
        auto* a = new Appearance();
        a->setOverrideMode(
            modeFromSetting(UserDefaults::standard().string(kOverrideKey).value_or("")));
        return a;
    }();
    return *appearance;
}

Appearance::Appearance() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    update();
}

Appearance::~Appearance() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool Appearance::isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

Appearance::Mode Appearance::modeFromSetting(std::string_view text) {
    if (text == "light")
        return Mode::light;
    if (text == "dark")
        return Mode::dark;
    return Mode::automatic;
}

void Appearance::setOverrideMode(Mode mode) {
    m_mode = mode;
    update();
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the application and so sees every object's events; only the
    // application's own palette and theme changes count.
    if (watched == QCoreApplication::instance() &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange))
        update();
    return QObject::eventFilter(watched, event);
}

void Appearance::update() {
    bool dark = false;
    switch (m_mode) {
    case Mode::light:
        dark = false;
        break;
    case Mode::dark:
        dark = true;
        break;
    case Mode::automatic:
        dark = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
               isDarkPalette(QGuiApplication::palette());
        break;
    }
    if (dark == m_dark)
        return;
    // Stored before the signal, so a slot that calls isDark() already sees the new value.
    m_dark = dark;
    emit changed(dark);
}

} // namespace zs
