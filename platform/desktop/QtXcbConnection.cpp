/*
 * Returns Qt's own X connection after checking for a GUI application on the xcb platform, else
 * null.
 */
#include "QtXcbConnection.h"

#include <QGuiApplication>

namespace zs {

xcb_connection_t* qtXcbConnection() {
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

} // namespace zs
