#include "ImageCodecs.h"

#include "Dispatch.h"

#include <QtEndian>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <isa-l/igzip_lib.h>
#include <jpeglib.h>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <thread>
#include <tiffio.h>
#include <type_traits>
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

// The PNG writer: the rows are cut into bands, each band is filtered and deflated by one
// thread, and the bands' raw deflate streams are joined into the one zlib stream of the file.
// Every band but the last ends in a sync flush, which closes on a byte boundary, so the next
// band's blocks follow on directly; the Adler-32 of the whole is combined from the bands' own.

// Sixteen bytes at a time in 16-bit lanes; the loop over a row is built twice, for AVX2 and for
// the baseline, and the one the processor runs is chosen when the program loads.
// The helpers return 32-byte vectors, which passes them in AVX registers only where AVX is
// on; they are always inlined, so no call between the two builds ever passes one. (The
// compiler reports it at the end of the file, so the warning stays off to there.)
#pragma GCC diagnostic ignored "-Wpsabi"
using Lanes = std::int16_t __attribute__((vector_size(32)));
using Bytes = std::uint8_t __attribute__((vector_size(16)));
constexpr int kLanes = 16;

[[gnu::always_inline]] inline Lanes load(const std::uint8_t* p) {
    Bytes bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    return __builtin_convertvector(bytes, Lanes);
}

[[gnu::always_inline]] inline void store(std::uint8_t* p, Lanes value) {
    const Bytes bytes = __builtin_convertvector(value & 0xff, Bytes);
    std::memcpy(p, &bytes, sizeof bytes);
}

[[gnu::always_inline]] inline Lanes absolute(Lanes v) {
    return v < 0 ? -v : v;
}

/// What a filtered byte costs in the minimum-sum-of-absolute-differences rule: its value read
/// as a signed byte, made positive.
[[gnu::always_inline]] inline Lanes cost(Lanes v) {
    const Lanes m = v & 0xff;
    return m < 128 ? m : 256 - m;
}

constexpr int kFilterCount = 5; // none, sub, up, average, Paeth

/// The five filtered forms of the row's first `bytes` bytes (a multiple of kLanes) into
/// `outs`, their costs added to `sums`.
__attribute__((target_clones("avx2", "default"))) void
filterLanes(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t bytes, int bpp,
            std::uint8_t* const* outs, std::uint64_t* sums) {
    Lanes acc[kFilterCount] = {};
    int pending = 0;
    const auto flush = [&] {
        for (int f = 0; f < kFilterCount; ++f) {
            for (int lane = 0; lane < kLanes; ++lane) {
                sums[f] += std::uint16_t(acc[f][lane]);
            }
            acc[f] = Lanes{};
        }
        pending = 0;
    };
    for (std::size_t i = 0; i < bytes; i += kLanes) {
        const Lanes x = load(cur + i);
        const Lanes a = load(cur + i - bpp);
        const Lanes b = load(prev + i);
        const Lanes c = load(prev + i - bpp);
        const Lanes pa = absolute(b - c);
        const Lanes pb = absolute(a - c);
        const Lanes pc = absolute(a + b - 2 * c);
        const Lanes predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        const Lanes forms[kFilterCount] = {x, x - a, x - b, x - ((a + b) >> 1), x - predictor};
        for (int f = 0; f < kFilterCount; ++f) {
            store(outs[f] + i, forms[f]);
            acc[f] += cost(forms[f]);
        }
        // 16-bit lanes hold 255 additions of at most 128 without wrapping as unsigned.
        if (++pending == 255) {
            flush();
        }
    }
    flush();
}

int paeth(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

/// One row's five filtered forms, each preceded by its filter type byte, and the choice among
/// them. Rows are read with `bpp` zero bytes before them, so that the left neighbours of the
/// first pixel need no special case.
class RowFilter {
public:
    RowFilter(std::size_t rowBytes, int bpp)
        : m_rowBytes(rowBytes), m_bpp(bpp), m_stride(rowBytes + 1) {
        m_out.assign(m_stride * kFilterCount, 0);
        for (int f = 0; f < kFilterCount; ++f) {
            m_out[std::size_t(f) * m_stride] = std::uint8_t(f);
        }
    }

    /// Filters cur against prev (both with their padding before them) and returns the chosen
    /// form: its filter byte and rowBytes filtered bytes. Ties go to the lower filter type.
    const std::uint8_t* filter(const std::uint8_t* cur, const std::uint8_t* prev) {
        std::uint8_t* none = m_out.data() + 1;
        std::uint8_t* sub = none + m_stride;
        std::uint8_t* up = sub + m_stride;
        std::uint8_t* avg = up + m_stride;
        std::uint8_t* pae = avg + m_stride;
        std::uint64_t sums[kFilterCount] = {};
        std::uint8_t* const outs[kFilterCount] = {none, sub, up, avg, pae};
        std::size_t i = m_rowBytes / kLanes * kLanes;
        filterLanes(cur, prev, i, m_bpp, outs, sums);
        for (; i < m_rowBytes; ++i) {
            const int x = cur[i];
            const int a = cur[i - m_bpp];
            const int b = prev[i];
            const int c = prev[i - m_bpp];
            const int forms[kFilterCount] = {x, x - a, x - b, x - ((a + b) >> 1),
                                             x - paeth(a, b, c)};
            for (int f = 0; f < kFilterCount; ++f) {
                const int m = forms[f] & 0xff;
                outs[f][i] = std::uint8_t(m);
                sums[f] += std::uint64_t(m < 128 ? m : 256 - m);
            }
        }
        int best = 0;
        for (int f = 1; f < kFilterCount; ++f) {
            if (sums[f] < sums[best]) {
                best = f;
            }
        }
        return m_out.data() + std::size_t(best) * m_stride;
    }

private:
    std::size_t m_rowBytes;
    int m_bpp;
    std::size_t m_stride;
    std::vector<std::uint8_t> m_out;
};

/// The PNG bytes of one image row: RGB, or RGBA with straight alpha.
void packRow(const QImage& image, int y, bool alpha, std::uint8_t* out) {
    const uchar* in = image.constScanLine(y);
    const int width = image.width();
    if (alpha) {
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    } else {
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
}

void putBig32(std::uint8_t* p, std::uint32_t value) {
    p[0] = std::uint8_t(value >> 24);
    p[1] = std::uint8_t(value >> 16);
    p[2] = std::uint8_t(value >> 8);
    p[3] = std::uint8_t(value);
}

/// Bytes that are not zeroed on allocation: a band reserves deflate's worst case, and only
/// the pages it writes ever become resident.
struct ByteBuffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;

    bool allocate(std::size_t n) {
        bytes.reset(new (std::nothrow) std::uint8_t[n]);
        size = bytes ? n : 0;
        return bytes != nullptr;
    }
};

/// ISA-L's deflate state: history, hash table and level buffer, under 200 KB. The small level
/// buffer (its token store) gives the same file as the default one, a little faster.
struct Deflater {
    isal_zstream stream;
    std::uint8_t levelBuffer[ISAL_DEF_LVL1_SMALL];
};
static_assert(std::is_trivially_destructible_v<Deflater>);

/// Deflaters in pages of their own, kept while encodings follow each other: each thread that
/// takes bands uses one for all of its bands, and ten seconds after the last encoding all
/// go back to the system (dropped between two copies a few seconds apart, they cost the next
/// copy about a millisecond at 1920 x 1080). From the heap they stayed resident for good (glibc
/// keeps the top of each worker thread's heap, and every worker held one); mapped anew for each
/// encoding, the page faults and unmappings of all threads at once cost more than the deflating.
class DeflaterPool {
public:
    static DeflaterPool& shared() {
        static auto* pool = new DeflaterPool; // never destroyed: workers may hold deflaters
        return *pool;
    }

    /// A deflater nobody uses; none when no memory is left.
    Deflater* take() {
        std::lock_guard lock(m_mutex);
        ++m_inUse;
        ++m_generation;
        if (!m_free.empty()) {
            Deflater* deflater = m_free.back();
            m_free.pop_back();
            return deflater;
        }
        void* pages = mmap(nullptr, sizeof(Deflater), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            --m_inUse;
            return nullptr;
        }
        return new (pages) Deflater;
    }

    void give(Deflater* deflater) {
        std::lock_guard lock(m_mutex);
        m_free.push_back(deflater);
        if (--m_inUse > 0) {
            return;
        }
        const std::uint64_t generation = ++m_generation;
        DispatchQueue::global(QoS::background).asyncAfter(kIdleLifetime, [this, generation] {
            dropIfIdle(generation);
        });
    }

private:
    static constexpr std::chrono::seconds kIdleLifetime{10};

    void dropIfIdle(std::uint64_t generation) {
        std::vector<Deflater*> dropped;
        {
            std::lock_guard lock(m_mutex);
            if (generation != m_generation || m_inUse > 0) {
                return;
            }
            dropped.swap(m_free);
        }
        for (Deflater* deflater : dropped) {
            munmap(deflater, sizeof(Deflater));
        }
    }

    std::mutex m_mutex;
    std::vector<Deflater*> m_free;
    std::size_t m_inUse = 0;
    std::uint64_t m_generation = 0;
};

/// What one band leaves: its part of the zlib stream as finished IDAT chunks, and the
/// Adler-32 and length of the bytes it deflated.
struct Band {
    int firstRow = 0;
    int rows = 0;
    ByteBuffer chunks;
    std::uint32_t adler = 1;
    std::uint64_t inputBytes = 0;
    bool ok = false;
};

constexpr std::size_t kMaxChunkData = std::size_t(1) << 30; // below PNG's 2^31 - 1

void putChunk(std::uint8_t* at, const char* type, std::size_t dataBytes) {
    putBig32(at, std::uint32_t(dataBytes));
    std::memcpy(at + 4, type, 4);
    const uLong crc = crc32_z(crc32(0, nullptr, 0), at + 4, 4 + dataBytes);
    putBig32(at + 8 + dataBytes, std::uint32_t(crc));
}

/// Wraps the deflated bytes, written after 8 bytes left free at the front of the buffer, into
/// IDAT chunks: in place when they fit in one, which is every real case.
bool wrapChunks(ByteBuffer& buffer, std::size_t dataBytes) {
    if (dataBytes <= kMaxChunkData) {
        putChunk(buffer.bytes.get(), "IDAT", dataBytes);
        buffer.size = 8 + dataBytes + 4;
        return true;
    }
    ByteBuffer split;
    const std::size_t pieces = (dataBytes + kMaxChunkData - 1) / kMaxChunkData;
    if (!split.allocate(dataBytes + pieces * 12)) {
        return false;
    }
    std::uint8_t* out = split.bytes.get();
    for (std::size_t at = 0; at < dataBytes; at += kMaxChunkData) {
        const std::size_t n = std::min(kMaxChunkData, dataBytes - at);
        std::memcpy(out + 8, buffer.bytes.get() + 8 + at, n);
        putChunk(out, "IDAT", n);
        out += 12 + n;
    }
    buffer = std::move(split);
    return true;
}

void encodeBand(const QImage& image, bool alpha, const PngOptions& options, int index, bool last,
                Deflater* deflater, Band& band) {
    if (index == options.failedBandForTesting || deflater == nullptr) {
        return;
    }
    const int bpp = alpha ? 4 : 3;
    const std::size_t rowBytes = std::size_t(image.width()) * std::size_t(bpp);
    const std::size_t padded = std::size_t(bpp) + rowBytes;
    std::vector<std::uint8_t> rowsBuffer(padded * 2, 0);
    std::uint8_t* prev = rowsBuffer.data() + bpp;
    std::uint8_t* cur = prev + padded;
    if (band.firstRow > 0) {
        packRow(image, band.firstRow - 1, alpha, prev);
    }
    RowFilter filter(rowBytes, bpp);

    // ISA-L's deflate: with zlib's level 1 the deflate was most of the encoding's time, with
    // ISA-L's it is a sixth.
    if (options.compressionLevel < ISAL_DEF_MIN_LEVEL || options.compressionLevel > 1) {
        return;
    }
    isal_zstream& stream = deflater->stream;
    isal_deflate_init(&stream);
    stream.level = std::uint32_t(options.compressionLevel);
    stream.level_buf = deflater->levelBuffer;
    stream.level_buf_size = sizeof deflater->levelBuffer;
    stream.gzip_flag = IGZIP_DEFLATE;
    const std::uint64_t input = std::uint64_t(rowBytes + 1) * std::uint64_t(band.rows);
    // The first band carries the zlib header.
    const std::size_t header = index == 0 ? 2 : 0;
    // Stored blocks at worst, with their headers, and the block header and flush around them.
    std::size_t room = std::size_t(input + input / 8 + ISAL_DEF_MAX_HDR_SIZE + 64);
    if (options.bandOutputLimitForTesting > 0) {
        room = std::min(room, options.bandOutputLimitForTesting);
    }
    bool ok = band.chunks.allocate(8 + header + room + 4);
    if (ok && header) {
        band.chunks.bytes[8] = 0x78; // deflate, 32 KiB window
        band.chunks.bytes[9] = 0x01; // no preset dictionary; 0x7801 is a multiple of 31
    }
    stream.next_out = ok ? band.chunks.bytes.get() + 8 + header : nullptr;
    stream.avail_out = std::uint32_t(std::min<std::size_t>(room, UINT32_MAX));
    std::uint32_t adler = 1;
    for (int r = 0; ok && r < band.rows; ++r) {
        packRow(image, band.firstRow + r, alpha, cur);
        const std::uint8_t* row = filter.filter(cur, prev);
        adler = isal_adler32(adler, row, rowBytes + 1);
        stream.next_in = const_cast<std::uint8_t*>(row);
        stream.avail_in = std::uint32_t(rowBytes + 1);
        const bool lastRow = r + 1 == band.rows;
        stream.end_of_stream = lastRow && last ? 1 : 0;
        stream.flush = lastRow && !last ? SYNC_FLUSH : NO_FLUSH;
        const int status = isal_deflate(&stream);
        // Output that does not fit in the room (the worst case) means a cut stream.
        const auto state = stream.internal_state.state;
        if (status != COMP_OK || stream.avail_in != 0 || (lastRow && last && state != ZSTATE_END) ||
            (lastRow && !last && state != ZSTATE_NEW_HDR)) {
            ok = false;
        }
        std::swap(prev, cur);
    }
    const std::size_t written = ok ? std::size_t(stream.next_out - band.chunks.bytes.get()) - 8 : 0;
    if (!ok) {
        band.chunks = {};
        return;
    }
    band.adler = adler;
    band.inputBytes = input;
    band.ok = wrapChunks(band.chunks, written);
}

int bandCount(const QImage& image, const PngOptions& options) {
    if (options.bands > 0) {
        return std::min(options.bands, image.height());
    }
    // Below about 64 KiB of pixels a band costs more to start than it saves.
    const std::size_t pixelsPerRow = std::size_t(image.width());
    const int rowsPerBand = int(
        std::max<std::size_t>(1, (std::size_t(1) << 14) / std::max<std::size_t>(1, pixelsPerRow)));
    const int byRows = std::max(1, image.height() / rowsPerBand);
    // Bands of a screenshot differ several times in cost (flat chrome against text and
    // photographs); with a few bands per thread the threads that finish early take more.
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::min({threads * 3, byRows, image.height()});
}

void appendChunk(QByteArray& out, const char* type, const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> chunk(12 + size);
    putBig32(chunk.data(), std::uint32_t(size));
    std::memcpy(chunk.data() + 4, type, 4);
    if (size > 0) {
        std::memcpy(chunk.data() + 8, data, size);
    }
    const uLong crc = crc32(crc32(0, nullptr, 0), chunk.data() + 4, uInt(4 + size));
    putBig32(chunk.data() + 8 + size, std::uint32_t(crc));
    out.append(reinterpret_cast<const char*>(chunk.data()), qsizetype(chunk.size()));
}

std::optional<QByteArray> writePng(const QImage& image, const PngOptions& options, bool withDpi,
                                   double dpiWidth, double dpiHeight) {
    const bool alpha = image.hasAlphaChannel();
    const int count = bandCount(image, options);
    std::vector<Band> bands(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        bands[std::size_t(i)].firstRow = int(std::int64_t(image.height()) * i / count);
        bands[std::size_t(i)].rows =
            int(std::int64_t(image.height()) * (i + 1) / count) - bands[std::size_t(i)].firstRow;
    }
    // Every thread, this one included, takes the next band left until none is: the encode
    // never waits on a worker that has not started, even when all of them are busy. A worker
    // that starts late finds nothing to do and touches only the shared counter.
    struct Progress {
        std::atomic<int> next{0};
        std::mutex mutex;
        std::condition_variable allDone;
        int finished = 0;
    };
    auto progress = std::make_shared<Progress>();
    const auto encodeBands = [progress, &image, alpha, &options, &bands, count] {
        Deflater* deflater = nullptr;
        for (int i = progress->next++; i < count; i = progress->next++) {
            if (deflater == nullptr) {
                deflater = DeflaterPool::shared().take();
            }
            encodeBand(image, alpha, options, i, i + 1 == count, deflater, bands[std::size_t(i)]);
            std::lock_guard lock(progress->mutex);
            if (++progress->finished == count) {
                progress->allDone.notify_all();
            }
        }
        if (deflater != nullptr) {
            DeflaterPool::shared().give(deflater);
        }
    };
    const DispatchQueue workers = DispatchQueue::global(QoS::userInitiated);
    for (int i = 1; i < count; ++i) {
        workers.async(encodeBands);
    }
    encodeBands();
    {
        std::unique_lock lock(progress->mutex);
        progress->allDone.wait(lock, [&] { return progress->finished == count; });
    }

    uLong adler = bands[0].adler;
    std::size_t total = 8 + 25 + (withDpi ? 21 : 0) + 16 + 12;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (!bands[i].ok) {
            return std::nullopt;
        }
        if (i > 0) {
            adler = adler32_combine(adler, bands[i].adler, z_off_t(bands[i].inputBytes));
        }
        total += bands[i].chunks.size;
    }
    if (total > std::size_t(std::numeric_limits<qsizetype>::max())) {
        return std::nullopt;
    }

    QByteArray out;
    out.reserve(qsizetype(total));
    out.append("\x89PNG\r\n\x1a\n", 8);
    std::uint8_t ihdr[13];
    putBig32(ihdr, std::uint32_t(image.width()));
    putBig32(ihdr + 4, std::uint32_t(image.height()));
    ihdr[8] = 8;                        // bits per sample
    ihdr[9] = alpha ? 6 : 2;            // RGBA : RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0; // deflate, adaptive filtering, no interlace
    appendChunk(out, "IHDR", ihdr, sizeof ihdr);
    if (withDpi) {
        std::uint8_t phys[9];
        putBig32(phys, std::uint32_t(std::lround(dpiWidth / kMetersPerInch)));
        putBig32(phys + 4, std::uint32_t(std::lround(dpiHeight / kMetersPerInch)));
        phys[8] = 1; // per metre
        appendChunk(out, "pHYs", phys, sizeof phys);
    }
    for (auto& band : bands) {
        out.append(reinterpret_cast<const char*>(band.chunks.bytes.get()),
                   qsizetype(band.chunks.size));
        band.chunks = {};
    }
    std::uint8_t trailer[4];
    putBig32(trailer, std::uint32_t(adler));
    appendChunk(out, "IDAT", trailer, sizeof trailer);
    appendChunk(out, "IEND", nullptr, 0);
    return out;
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

// ISA-L level 1. On the generated 4K screenshot of the encoding benchmark it takes 7.7 ms for
// 2.66 MB, where zlib's level 1 took 10.2 ms for 2.49 MB (the five-filter choice, kept, is now
// most of the time); level 0 takes as long for 3.30 MB.
PngOptions defaultPngOptions() {
    return {1};
}

std::optional<QByteArray> encodePng(const QImage& source, std::optional<double> dpiWidth,
                                    std::optional<double> dpiHeight, const PngOptions& options) {
    if (!usable(source)) {
        return std::nullopt;
    }
    if (std::uint64_t(source.width()) > 0x7fffffffu || source.height() > 0x7fffffff) {
        return std::nullopt;
    }
    const QImage image = normalized(source);
    if (image.isNull()) {
        return std::nullopt;
    }
    const bool withDpi = dpiWidth && dpiHeight && *dpiWidth > 0 && *dpiHeight > 0;
    try {
        return writePng(image, options, withDpi, withDpi ? *dpiWidth : 0, withDpi ? *dpiHeight : 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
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

    const int width = image.width();
    std::vector<unsigned char> row(std::size_t(width) * std::size_t(channels));
    bool ok = true;
    for (int y = 0; y < image.height() && ok; ++y) {
        const uchar* in = image.constScanLine(y);
        unsigned char* o = row.data();
        for (int x = 0; x < width; ++x, in += 4, o += channels) {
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
    const int width = image.width();
    const quint64 rowBytes = alpha ? quint64(width) * 4 : (quint64(width) * 3 + 3) / 4 * 4;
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
    put32(out, quint32(width));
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
            for (int x = 0; x < width; ++x, in += 4, o += 3) {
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
