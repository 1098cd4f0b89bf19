#include "FrameAligner.h"

#include "FrameComparison.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace zs {

namespace {

struct RowSignature {
    std::uint64_t hash = 0;
    bool flat = true;
};

std::vector<RowSignature> signatures(const QImage& frame, const QRect& region) {
    const int bpp = FrameComparison::bytesPerPixel(frame);
    const int bytes = std::min(bpp, 3);
    const int samples = std::min(region.width(), FrameAligner::kSampleColumns);
    std::vector<int> offsets;
    offsets.reserve(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const long long x =
            region.left() +
            (static_cast<long long>(region.width()) * i + region.width() / 2) / samples;
        const long long at = x * bpp;
        if (at + bytes <= frame.bytesPerLine())
            offsets.push_back(static_cast<int>(at));
    }
    std::vector<RowSignature> result(static_cast<std::size_t>(region.height()));
    for (int r = 0; r < region.height(); ++r) {
        const uchar* line = frame.constScanLine(region.top() + r);
        std::uint64_t hash = 1469598103934665603ULL;
        bool flat = true;
        for (int at : offsets) {
            for (int c = 0; c < bytes; ++c) {
                const uchar value = line[at + c];
                if (value != line[offsets.front() + c])
                    flat = false;
                hash = (hash ^ value) * 1099511628211ULL;
            }
        }
        result[static_cast<std::size_t>(r)] = {hash, flat};
    }
    return result;
}

} // namespace

bool FrameAligner::verifies(const QImage& previous, const QImage& current, const QRect& region,
                            int shift) {
    // Current row c shows what previous row c + shift showed.
    const int first = std::max(region.top(), region.top() - shift);
    const int end =
        std::min(region.top() + region.height(), region.top() + region.height() - shift);
    const int rows = end - first;
    if (rows <= 0)
        return false;
    const int bpp = FrameComparison::bytesPerPixel(current);
    const std::size_t offset = static_cast<std::size_t>(region.left()) * bpp;
    const std::size_t bytes =
        std::min<std::size_t>(static_cast<std::size_t>(region.width()) * bpp,
                              FrameComparison::rowByteCount(current) -
                                  std::min(offset, FrameComparison::rowByteCount(current)));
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

std::optional<int> FrameAligner::findShift(const QImage& previous, const QImage& current,
                                           const QRect& region) {
    if (previous.size() != current.size() || previous.format() != current.format())
        return std::nullopt;
    const QRect area = region.intersected(current.rect());
    if (area.isEmpty())
        return std::nullopt;
    const auto before = signatures(previous, area);
    const auto now = signatures(current, area);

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
        if (entry.count < kMaxRepeats)
            entry.rows[entry.count] = static_cast<int>(r);
        ++entry.count;
    }

    const int h = area.height();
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
    const std::size_t rowBytes =
        std::min<std::size_t>(static_cast<std::size_t>(area.right() + 1) *
                                  static_cast<std::size_t>(FrameComparison::bytesPerPixel(current)),
                              FrameComparison::rowByteCount(current));
    int staticTop = 0;
    while (staticTop < area.height() &&
           std::memcmp(previous.constScanLine(area.top() + staticTop),
                       current.constScanLine(area.top() + staticTop), rowBytes) == 0)
        ++staticTop;
    const QRect moving = area.adjusted(0, staticTop, 0, 0);
    for (std::size_t i = 0; i < keep; ++i) {
        const int shift = candidates[i];
        if (verifies(previous, current, shift == 0 || moving.isEmpty() ? area : moving, shift))
            return shift;
    }
    return std::nullopt;
}

} // namespace zs
