/*
 * Estimates a vertical shift by hashing a few sampled pixels per row, letting equal hashes vote
 * for the offset between their rows, and then comparing the actual bytes under the best-voted
 * offsets. The hashes only propose: a shift is returned only after the byte comparison accepts it,
 * so a hash collision costs time, not correctness. Signatures live in a two-slot cache that every
 * align call updates, so one instance must not be used from several threads at once.
 */
#include "FrameAligner.h"

#include "FrameComparison.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace zs {

namespace {

// One pixel's first three bytes (fewer for narrower formats) as a number.
inline std::uint32_t pixelValue(const uchar* at, int bytes) {
    // The three-byte case is unrolled because it runs for every sample of every row; the loop
    // below gives the same value for narrower formats.
    if (bytes == 3) {
        return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
               static_cast<std::uint32_t>(at[2]) << 16;
    }
    std::uint32_t value = 0;
    for (int c = 0; c < bytes; ++c)
        value |= static_cast<std::uint32_t>(at[c]) << (8 * c);
    return value;
}

} // namespace

// Reads rows straight from the frame's bits, so the region must lie inside the frame; align
// ensures that by intersecting first.
std::vector<FrameAligner::RowSignature> FrameAligner::signatures(const QImage& frame,
                                                                 const QRect& region) {
    const int bpp = FrameComparison::bytesPerPixel(frame);
    const int bytes = std::min(bpp, 3);
    const int samples = std::min(region.width(), kSampleColumns);
    std::vector<int> offsets;
    offsets.reserve(static_cast<std::size_t>(samples));
    // Each sample sits in the middle of its slice: a region 960 wide with 96 samples takes x = 5,
    // 15, 25 and so on from its left edge. Below 96 columns every column is sampled once.
    for (int i = 0; i < samples; ++i) {
        const long long x =
            region.left() +
            (static_cast<long long>(region.width()) * i + region.width() / 2) / samples;
        const long long at = x * bpp;
        if (at + bytes <= frame.bytesPerLine())
            offsets.push_back(static_cast<int>(at));
    }
    std::vector<RowSignature> result(static_cast<std::size_t>(region.height()));
    // With nothing to sample, the rows keep their default flat mark, so they cast no votes.
    if (offsets.empty())
        return result;
    const uchar* bits = frame.constBits();
    const auto stride = static_cast<std::size_t>(frame.bytesPerLine());
    const std::size_t count = offsets.size();
    for (int r = 0; r < region.height(); ++r) {
        const uchar* line = bits + static_cast<std::size_t>(region.top() + r) * stride;
        const std::uint32_t first = pixelValue(line + offsets[0], bytes);
        // Two independent lanes, so the multiplies overlap.
        std::uint64_t a = 0x9e3779b97f4a7c15ULL;
        std::uint64_t b = 0xc2b2ae3d27d4eb4fULL;
        // Collects every bit in which a sample departs from the row's first one; it stays 0 only
        // when all samples are equal, which marks the row flat.
        std::uint32_t differs = 0;
        std::size_t i = 0;
        for (; i + 1 < count; i += 2) {
            const std::uint32_t u = pixelValue(line + offsets[i], bytes);
            const std::uint32_t v = pixelValue(line + offsets[i + 1], bytes);
            differs |= (u ^ first) | (v ^ first);
            a = (a + u) * 0xff51afd7ed558ccdULL;
            b = (b + v) * 0xc4ceb9fe1a85ec53ULL;
        }
        // An odd number of samples leaves one over, which goes into the first lane.
        if (i < count) {
            const std::uint32_t u = pixelValue(line + offsets[i], bytes);
            differs |= u ^ first;
            a = (a + u) * 0xff51afd7ed558ccdULL;
        }
        const std::uint64_t hash = a ^ (b >> 29) ^ (b << 35);
        result[static_cast<std::size_t>(r)] = {hash, differs == 0};
    }
    return result;
}

// The key is Qt's cacheKey, which changes when an image's pixels are modified, so a reused QImage
// does not hit stale rows. The returned reference points into a slot and holds until that slot is
// refilled.
const std::vector<FrameAligner::RowSignature>& FrameAligner::cachedSignatures(const QImage& frame,
                                                                              const QRect& region) {
    for (auto& entry : m_cache) {
        if (entry.key == frame.cacheKey() && entry.region == region && !entry.rows.empty()) {
            entry.stamp = ++m_stamp;
            return entry.rows;
        }
    }
    // Least recently used out: the frame looked up just before stays.
    auto& slot = m_cache[0].stamp < m_cache[1].stamp ? m_cache[0] : m_cache[1];
    slot.key = frame.cacheKey();
    slot.region = region;
    slot.rows = signatures(frame, region);
    slot.stamp = ++m_stamp;
    return slot.rows;
}

bool FrameAligner::verifies(const QImage& previous, const QImage& current, const QRect& region,
                            int shift) {
    // Current row c shows what previous row c + shift showed.
    const int first = std::max(region.top(), region.top() - shift);
    // With top 0, height 100 and shift 30, current rows 0 to 69 are compared with previous rows 30
    // to 99; with shift -30, current rows 30 to 99 with previous rows 0 to 69.
    const int end =
        std::min(region.top() + region.height(), region.top() + region.height() - shift);
    const int rows = end - first;
    if (rows <= 0)
        return false;
    const int bpp = FrameComparison::bytesPerPixel(current);
    const std::size_t offset = static_cast<std::size_t>(region.left()) * bpp;
    // Clips the compared width to the bytes the row really holds; the inner min keeps the unsigned
    // subtraction from wrapping when the offset lies past the row's end.
    const std::size_t bytes =
        std::min<std::size_t>(static_cast<std::size_t>(region.width()) * bpp,
                              FrameComparison::rowByteCount(current) -
                                  std::min(offset, FrameComparison::rowByteCount(current)));
    // 70 overlapping rows allow 8 mismatches and the ninth rejects the shift. Under 8 rows the
    // budget is 0, so every row must match.
    const int budget = rows / kMismatchShare;
    int mismatched = 0;
    for (int c = first; c < end; ++c) {
        if (std::memcmp(current.constScanLine(c) + offset,
                        previous.constScanLine(c + shift) + offset, bytes) != 0 &&
            ++mismatched > budget)
            return false;
    }
    return true;
}

// Starts with an empty cache, so both frames are hashed on each call.
std::optional<int> FrameAligner::findShift(const QImage& previous, const QImage& current,
                                           const QRect& region) {
    FrameAligner aligner;
    return aligner.align(previous, current, region);
}

std::optional<int> FrameAligner::align(const QImage& previous, const QImage& current,
                                       const QRect& region) {
    if (previous.size() != current.size() || previous.format() != current.format())
        return std::nullopt;
    const QRect area = region.intersected(current.rect());
    if (area.isEmpty())
        return std::nullopt;
    // Both references stay valid together: the first lookup gives its slot the newest stamp, so
    // the second can only refill the other one. Over frames A, B, C, the call for B and C finds B
    // cached and replaces A.
    const auto& before = cachedSignatures(previous, area);
    const auto& now = cachedSignatures(current, area);

    struct Seen {
        int count = 0;
        int rows[kMaxRepeats] = {};
    };
    std::unordered_map<std::uint64_t, Seen> seen;
    seen.reserve(before.size());
    for (std::size_t r = 0; r < before.size(); ++r) {
        if (before[r].flat)
            continue;
        Seen& entry = seen[before[r].hash];
        // The count runs on past the array's size while the row is no longer stored; a count above
        // kMaxRepeats is how the voting below recognises a signature as too common.
        if (entry.count < kMaxRepeats)
            entry.rows[entry.count] = static_cast<int>(r);
        ++entry.count;
    }

    const int h = area.height();
    // Shifts run from -(h - 1) to h - 1 and are stored at index shift + h - 1. For h = 100,
    // previous row 40 matching current row 10 votes for shift 30 at index 129.
    std::vector<int> votes(static_cast<std::size_t>(2 * h - 1), 0);
    for (std::size_t c = 0; c < now.size(); ++c) {
        if (now[c].flat)
            continue;
        const auto found = seen.find(now[c].hash);
        if (found == seen.end() || found->second.count > kMaxRepeats)
            continue;
        for (int i = 0; i < found->second.count; ++i)
            ++votes[static_cast<std::size_t>(found->second.rows[i] - static_cast<int>(c) + h - 1)];
    }

    std::vector<int> candidates;
    for (int i = 0; i < static_cast<int>(votes.size()); ++i) {
        if (votes[static_cast<std::size_t>(i)] > 0)
            candidates.push_back(i - (h - 1));
    }
    // On equal votes the smaller movement comes first, since the first candidate that verifies
    // wins.
    const auto byVotes = [&](int a, int b) {
        const int va = votes[static_cast<std::size_t>(a + h - 1)];
        const int vb = votes[static_cast<std::size_t>(b + h - 1)];
        return va != vb ? va > vb : std::abs(a) < std::abs(b);
    };
    const std::size_t keep = std::min<std::size_t>(candidates.size(), kCandidates);
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<long>(keep),
                      candidates.end(), byVotes);
    // Rows at the top that stayed put while the content moved belong to a band that does not
    // scroll (a header not yet detected): the check of a real shift leaves them out.
    const auto staticTopOf = [&](const QRect& columns) {
        const std::size_t rowBytes = std::min<std::size_t>(
            static_cast<std::size_t>(columns.right() + 1) *
                static_cast<std::size_t>(FrameComparison::bytesPerPixel(current)),
            FrameComparison::rowByteCount(current));
        int rows = 0;
        while (rows < columns.height() &&
               std::memcmp(previous.constScanLine(columns.top() + rows),
                           current.constScanLine(columns.top() + rows), rowBytes) == 0)
            ++rows;
        return rows;
    };
    // With a 20-row header in 100 rows and a shift of 30, checking the whole area would set the
    // header against content: up to 20 mismatches, over the budget of 8. Shift 0 keeps the whole
    // area, and so does a pair of frames in which every row stayed put.
    const QRect moving = area.adjusted(0, staticTopOf(area), 0, 0);
    for (std::size_t i = 0; i < keep; ++i) {
        const int shift = candidates[i];
        if (verifies(previous, current, shift == 0 || moving.isEmpty() ? area : moving, shift))
            return shift;
    }
    // A scrollbar not yet told apart from the content: its thumb travels on its own, and the
    // larger the step, the more overlapping rows it spoils. The content beside it decides.
    QRect beside = area.adjusted(0, 0, -kScrollbarStrip, 0);
    // The static rows are counted anew, because a thumb that moved may have ended the first count
    // early. Only upward movement of the content is accepted from this narrower check.
    if (beside.width() >= kScrollbarStrip) {
        beside.adjust(0, staticTopOf(beside), 0, 0);
        for (std::size_t i = 0; i < keep; ++i) {
            if (candidates[i] > 0 && verifies(previous, current, beside, candidates[i]))
                return candidates[i];
        }
    }
    // Also reached when no row voted, so two identical frames made up of flat rows give no shift
    // rather than 0.
    return std::nullopt;
}

} // namespace zs
