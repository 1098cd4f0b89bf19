#include "ImageCodecs.h"

#include <QtEndian>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <limits>
#include <png.h>
#include <tiffio.h>
#include <vector>
#include <webp/encode.h>
#include <zlib.h>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the encoders read QImage's 32-bit pixels as BGRA");

namespace zs::codecs {

namespace {

// Every encoder reads one of two layouts: RGB32 (B, G, R, 0xff in memory) for opaque images and
// ARGB32 (B, G, R, A, not premultiplied) otherwise. Converting is a no-op for captures, which
// already come in one of them.
QImage normalized(const QImage& image) {
    if (image.hasAlphaChannel()) {
        return image.format() == QImage::Format_ARGB32
                   ? image
                   : image.convertToFormat(QImage::Format_ARGB32);
    }
    return image.format() == QImage::Format_RGB32 ? image
                                                  : image.convertToFormat(QImage::Format_RGB32);
}

bool usable(const QImage& image) {
    return !image.isNull() && image.width() > 0 && image.height() > 0;
}

constexpr double kMetersPerInch = 0.0254;

// --- PNG -------------------------------------------------------------------------------------

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void pngFlush(png_structp) {}

void pngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Kept free of C++ objects with destructors between setjmp and the last libpng call, so that a
// longjmp out of libpng skips nothing that needed cleaning up.
bool writePng(const QImage& image, QByteArray* out, const PngOptions& options, bool withDpi,
              double dpiWidth, double dpiHeight) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, pngWrite, pngFlush);
    const bool alpha = image.hasAlphaChannel();
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // None, sub, up, average and Paeth (0x08 | 0x10 | 0x20 | 0x40 | 0x80 = 248).
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(png, options.compressionLevel);
    png_set_compression_strategy(png, options.strategy);
    if (withDpi) {
        png_set_pHYs(png, info, png_uint_32(std::lround(dpiWidth / kMetersPerInch)),
                     png_uint_32(std::lround(dpiHeight / kMetersPerInch)), PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    png_set_bgr(png);
    if (!alpha) {
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    for (int y = 0; y < image.height(); ++y) {
        png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// --- TIFF ------------------------------------------------------------------------------------

struct MemoryFile {
    QByteArray bytes;
    toff_t position = 0;
};

tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    const auto available =
        toff_t(file->bytes.size()) - std::min<toff_t>(file->position, file->bytes.size());
    const auto count = std::min<toff_t>(available, toff_t(size));
    std::memcpy(buffer, file->bytes.constData() + file->position, count);
    file->position += count;
    return tmsize_t(count);
}

tmsize_t tiffWrite(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    const toff_t end = file->position + toff_t(size);
    if (end > toff_t(std::numeric_limits<qsizetype>::max())) {
        return -1;
    }
    if (end > toff_t(file->bytes.size())) {
        file->bytes.resize(qsizetype(end));
    }
    std::memcpy(file->bytes.data() + file->position, buffer, std::size_t(size));
    file->position = end;
    return size;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->position;
    } else if (whence == SEEK_END) {
        base = toff_t(file->bytes.size());
    }
    file->position = base + offset;
    return file->position;
}

int tiffClose(thandle_t) {
    return 0;
}

toff_t tiffSize(thandle_t handle) {
    return toff_t(static_cast<MemoryFile*>(handle)->bytes.size());
}

int tiffMap(thandle_t, void**, toff_t*) {
    return 0;
}

void tiffUnmap(thandle_t, void*, toff_t) {}

// --- JPEG ------------------------------------------------------------------------------------

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

void jpegSilence(j_common_ptr, int) {}

bool writeJpeg(const QImage& image, int quality, unsigned char** buffer, unsigned long* size) {
    jpeg_compress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.emit_message = jpegSilence;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (quality >= 90) {
        // At the top qualities halving the colour resolution is what blurs coloured text in
        // screenshots; keep full-resolution chroma there.
        for (int i = 0; i < info.num_components; ++i) {
            info.comp_info[i].h_samp_factor = 1;
            info.comp_info[i].v_samp_factor = 1;
        }
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// --- BMP -------------------------------------------------------------------------------------

void put16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

// zlib level 1 with the default strategy. On the generated 4K screenshot of the encoding
// benchmark it takes about 210 ms for 2.49 MB, where level 6 (zlib's default) takes about
// 345 ms for 2.41 MB: 3 % smaller for 65 % more time on the path between the click and the
// toast. Z_FILTERED gives the same at level 1, and Z_RLE saves only a few milliseconds more but
// grows the file to 2.85 MB, because text and photo regions repeat at distances run-length
// matching cannot reach. The five-filter adaptive choice is kept whatever the level.
PngOptions defaultPngOptions() {
    return {1, Z_DEFAULT_STRATEGY};
}

std::optional<QByteArray> encodePng(const QImage& source, std::optional<double> dpiWidth,
                                    std::optional<double> dpiHeight, const PngOptions& options) {
    if (!usable(source)) {
        return std::nullopt;
    }
    const QImage image = normalized(source);
    QByteArray out;
    const bool withDpi = dpiWidth && dpiHeight && *dpiWidth > 0 && *dpiHeight > 0;
    if (!writePng(image, &out, options, withDpi, withDpi ? *dpiWidth : 0,
                  withDpi ? *dpiHeight : 0)) {
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> encodeTiff(const QImage& source, std::optional<double> dpiWidth,
                                     std::optional<double> dpiHeight) {
    if (!usable(source)) {
        return std::nullopt;
    }
    const QImage image = normalized(source);
    const bool alpha = image.hasAlphaChannel();
    const int channels = alpha ? 4 : 3;
    MemoryFile file;
    TIFF* tiff = TIFFClientOpen("memory", "w", &file, tiffRead, tiffWrite, tiffSeek, tiffClose,
                                tiffSize, tiffMap, tiffUnmap);
    if (tiff == nullptr) {
        return std::nullopt;
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    if (alpha) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    if (dpiWidth && dpiHeight && *dpiWidth > 0 && *dpiHeight > 0) {
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(*dpiWidth));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(*dpiHeight));
    }
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));

    std::vector<unsigned char> row(std::size_t(image.width()) * std::size_t(channels));
    bool ok = true;
    for (int y = 0; y < image.height() && ok; ++y) {
        const uchar* in = image.constScanLine(y);
        unsigned char* o = row.data();
        for (int x = 0; x < image.width(); ++x, in += 4, o += channels) {
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
            if (alpha) {
                o[3] = in[3];
            }
        }
        ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tiff) == 1;
    TIFFClose(tiff);
    if (!ok) {
        return std::nullopt;
    }
    return file.bytes;
}

std::optional<QByteArray> encodeJpeg(const QImage& source, int quality) {
    if (!usable(source)) {
        return std::nullopt;
    }
    const QImage image = normalized(source);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = writeJpeg(image, std::clamp(quality, 0, 100), &buffer, &size);
    std::optional<QByteArray> result;
    if (ok && buffer != nullptr) {
        result = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    }
    std::free(buffer);
    return result;
}

std::optional<QByteArray> encodeBmp(const QImage& source) {
    if (!usable(source)) {
        return std::nullopt;
    }
    const QImage image = normalized(source);
    const bool alpha = image.hasAlphaChannel();
    const quint64 rowBytes =
        alpha ? quint64(image.width()) * 4 : (quint64(image.width()) * 3 + 3) / 4 * 4;
    constexpr quint32 fileHeader = 14;
    const quint32 infoHeader = alpha ? 108 : 40; // BITMAPV4HEADER carries the alpha mask
    const quint64 pixelBytes = rowBytes * quint64(image.height());
    const quint64 total = fileHeader + infoHeader + pixelBytes;
    if (total > std::numeric_limits<quint32>::max() ||
        total > quint64(std::numeric_limits<qsizetype>::max())) {
        return std::nullopt;
    }
    QByteArray out;
    out.reserve(qsizetype(total));
    out.append("BM", 2);
    put32(out, quint32(total));
    put32(out, 0);
    put32(out, fileHeader + infoHeader);

    constexpr quint32 pixelsPerMeter = 2835; // 72 dots per inch
    put32(out, infoHeader);
    put32(out, quint32(image.width()));
    put32(out, quint32(image.height())); // positive: rows stored bottom-up
    put16(out, 1);
    put16(out, alpha ? 32 : 24);
    put32(out, alpha ? 3 : 0); // BI_BITFIELDS : BI_RGB
    put32(out, quint32(pixelBytes));
    put32(out, pixelsPerMeter);
    put32(out, pixelsPerMeter);
    put32(out, 0);
    put32(out, 0);
    if (alpha) {
        put32(out, 0x00ff0000);
        put32(out, 0x0000ff00);
        put32(out, 0x000000ff);
        put32(out, 0xff000000);
        put32(out, 0x73524742); // LCS_sRGB
        for (int i = 0; i < 12; ++i) {
            put32(out, 0); // endpoints and gamma, unused with sRGB
        }
    }

    const qsizetype start = out.size();
    out.resize(qsizetype(total));
    char* pixels = out.data() + start;
    for (int y = image.height() - 1; y >= 0; --y) {
        const uchar* in = image.constScanLine(y);
        if (alpha) {
            std::memcpy(pixels, in, std::size_t(rowBytes));
        } else {
            char* o = pixels;
            for (int x = 0; x < image.width(); ++x, in += 4, o += 3) {
                o[0] = char(in[0]);
                o[1] = char(in[1]);
                o[2] = char(in[2]);
            }
            std::memset(o, 0, std::size_t(pixels + rowBytes - o));
        }
        pixels += rowBytes;
    }
    return out;
}

std::optional<QByteArray> encodeWebp(const QImage& source, float quality) {
    if (!usable(source) || source.width() > WEBP_MAX_DIMENSION ||
        source.height() > WEBP_MAX_DIMENSION) {
        return std::nullopt;
    }
    const QImage image = normalized(source);
    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_PHOTO, std::clamp(quality, 0.0f, 100.0f)) ||
        !WebPValidateConfig(&config)) {
        return std::nullopt;
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        return std::nullopt;
    }
    picture.width = image.width();
    picture.height = image.height();
    const int stride = int(image.bytesPerLine());
    const int imported = image.hasAlphaChannel()
                             ? WebPPictureImportBGRA(&picture, image.constBits(), stride)
                             : WebPPictureImportBGRX(&picture, image.constBits(), stride);
    if (!imported) {
        WebPPictureFree(&picture);
        return std::nullopt;
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const int encoded = WebPEncode(&config, &picture);
    std::optional<QByteArray> result;
    if (encoded) {
        result = QByteArray(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size));
    }
    WebPMemoryWriterClear(&writer);
    WebPPictureFree(&picture);
    return result;
}

} // namespace zs::codecs
