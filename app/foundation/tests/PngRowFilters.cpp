/*
 * Gathers the data of the IDAT chunks, inflates it as one zlib stream and picks the first byte of
 * each row from the result.
 */
#include "PngRowFilters.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace zs::testing {

std::vector<int> rowFilterTypes(const QByteArray& png, int width, int height, int bytesPerPixel) {
    QByteArray compressed;
    // Starts behind the 8-byte signature; a chunk adds 12 bytes to its data for length, type and
    // CRC.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const uchar*>(png.constData() + at);
        const qsizetype length = (qsizetype(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        if (png.mid(at + 4, 4) == "IDAT") {
            compressed += png.mid(at + 8, length);
        }
        at += 12 + length;
    }
    // One filter byte precedes the pixels: 10 pixels of 4 bytes make 41.
    const qsizetype stride = 1 + qsizetype(width) * bytesPerPixel;
    QByteArray raw(stride * height, Qt::Uninitialized);
    uLongf rawSize = uLongf(raw.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                         reinterpret_cast<const Bytef*>(compressed.constData()),
                         uLong(compressed.size())),
              Z_OK);
    std::vector<int> types;
    for (int row = 0; row < height; ++row) {
        types.push_back(uchar(raw[row * stride]));
    }
    return types;
}

} // namespace zs::testing
