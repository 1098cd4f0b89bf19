#pragma once

#include <QByteArray>
#include <QImage>
#include <string>

namespace zs::testing {

/// The largest difference of any channel between two images of equal size, or -1 when the
/// sizes differ. Both are compared as ARGB32 premultiplied.
int maxChannelDifference(const QImage& a, const QImage& b);

/// True when the images have the same size and no channel differs by more than tolerance;
/// otherwise explains the first difference in why.
bool imagesMatch(const QImage& a, const QImage& b, int tolerance, std::string* why = nullptr);

/// The image encoded by Qt in the given format ("PNG", "BMP", ...); empty when Qt cannot.
QByteArray encoded(const QImage& image, const char* format);

} // namespace zs::testing
