#pragma once

// Not part of the module's interface: the row kernels of the blur's box passes, written once
// over a lane type. Each instruction set has its own translation unit, compiled for that set,
// that instantiates the kernels with its lane type; the blur picks one table at run time.
//
// Everything with code lives in an unnamed namespace and the shared types are trivial: the
// units are compiled for different processors, and an inline function shared between them
// could reach the linker from a unit whose instructions the processor lacks.

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zs::MosaicFilters::detail {

inline constexpr int kChannels = 4;

// Every box pass is a running sum over a stream of steps: out[j] = acc, then acc += in[j + r +
// 1] - in[j - r], the steps clamped to the stream, which extends its edge values outward.
// Vertically a step is a whole row of lanes, so all lanes of a row are independent and the
// sums vectorise along the row; horizontally a step is one pixel of four rows (16 lanes).
inline constexpr int kGroupRows = 4;
inline constexpr int kStepLanes = kGroupRows * kChannels;
inline constexpr int kBatchRows = 4;

// One row step of the three vertical stages, each at its own row: a stage whose output is not
// set (the third: `third` false) sits this step out. Each stage's lane i is done before the
// next stage's, so a stage may add the row the previous one writes in the same step.
struct CascadeRow {
    std::int32_t* acc[3];
    const uchar* add1;
    const uchar* sub1;
    std::int32_t* out1;
    const std::int32_t* add2;
    const std::int32_t* sub2;
    std::int32_t* out2;
    const std::int32_t* add3;
    const std::int32_t* sub3;
    bool third;
    // The third stage's row as bytes, or null when that row is not wanted.
    uchar* out3;
    int n;
    int shift;
    float factor;
};

// One instruction set's row kernels; every set gives the same results bit for bit.
struct BoxKernelTable {
    // One row step of the three vertical stages.
    void (*cascadeRow)(const CascadeRow& row);
    // Up to kBatchRows consecutive steps in which all three stages run and the third emits its
    // bytes: the same as one step after another, but each block of lanes runs through all of
    // them with its sums in registers.
    void (*cascadeBatch)(const CascadeRow* rows, int count);
    // The three horizontal passes (radii r[0], r[1], r[2]) over a strip of `steps` steps of
    // kStepLanes lanes, in one sweep; steps first ... first + count - 1 are narrowed into out.
    void (*stripCascade)(const uchar* in, int steps, const int* r, int first, int count,
                         float factor, std::int32_t* rings, uchar* out);
    // The passes one at a time, for the sums that divide at every stage; shift scales byte
    // inputs to 8 fractional bits.
    void (*stripFromBytes)(const uchar* in, std::int32_t* out, int steps, int r, int shift);
    void (*strip)(const std::int32_t* in, std::int32_t* out, int steps, int r);
    void (*stripNarrow)(const std::int32_t* in, uchar* out, int steps, int r, int from, int count,
                        float factor);
};

/// The baseline set, for every processor of the build.
const BoxKernelTable& portableBoxKernels();
/// The AVX2 and AVX-512 sets, or null where the build has no unit for them.
const BoxKernelTable* avx2BoxKernels();
const BoxKernelTable* avx512BoxKernels();

namespace {

inline int minOf(int a, int b) {
    return b < a ? b : a;
}

inline int maxOf(int a, int b) {
    return a < b ? b : a;
}

// The sum of in(i) over i in c - r ... c + r, the indices clamped to 0 ... last, as calls
// add(index, times): the edge values count once for every position beyond the edge, so a
// radius far beyond the stream costs no more than the stream's length.
template <typename Add>
void windowSum(int c, int r, int last, Add&& add) {
    for (int i = maxOf(c - r, 0); i <= minOf(c + r, last); ++i) {
        add(i, 1);
    }
    if (c - r < 0) {
        add(0, r - c);
    }
    if (c + r > last) {
        add(last, c + r - last);
    }
}

// A power of two of at least 2r + 2 steps: room for every step a running sum of radius r
// still subtracts, indexed with a mask.
inline int stripRingSize(int r) {
    int size = 1;
    while (size < 2 * r + 2) {
        size *= 2;
    }
    return size;
}

// The minimum is taken in float, which every vector unit has; for the sums' non-negative
// values it gives what taking it after the conversion would.
inline uchar narrowValue(std::int32_t v, float factor) {
    const float scaled = static_cast<float>(v) * factor + 0.5f;
    return static_cast<uchar>(scaled < 255.0f ? scaled : 255.0f);
}

inline std::ptrdiff_t stepOffset(int step) {
    return static_cast<std::ptrdiff_t>(step) * kStepLanes;
}

template <typename T>
void stripStart(const T* in, int steps, int r, int c, int scale, std::int32_t* acc) {
    for (int l = 0; l < kStepLanes; ++l) {
        acc[l] = 0;
    }
    windowSum(c, r, steps - 1, [&](int i, int times) {
        const T* p = in + stepOffset(i);
        for (int l = 0; l < kStepLanes; ++l) {
            acc[l] += p[l] * times * scale;
        }
    });
}

// The running sum at step c of a ring of steps (see stripRingSize).
inline void ringStart(const std::int32_t* ring, int mask, int steps, int r, int c,
                      std::int32_t* acc) {
    for (int l = 0; l < kStepLanes; ++l) {
        acc[l] = 0;
    }
    windowSum(c, r, steps - 1, [&](int i, int times) {
        const std::int32_t* p = ring + stepOffset(i & mask);
        for (int l = 0; l < kStepLanes; ++l) {
            acc[l] += p[l] * times;
        }
    });
}

// Lanes from..n - 1 of one row step, a whole stage before the next; the part of a row too
// short for a vector.
inline void cascadeRowTail(const CascadeRow& c, int from) {
    const int n = c.n;
    if (c.out1) {
        const int scale = 1 << c.shift;
        for (int i = from; i < n; ++i) {
            c.out1[i] = c.acc[0][i];
            c.acc[0][i] += (c.add1[i] - c.sub1[i]) * scale;
        }
    }
    if (c.out2) {
        for (int i = from; i < n; ++i) {
            const std::int32_t a = c.acc[1][i];
            c.out2[i] = a;
            c.acc[1][i] = a + c.add2[i] - c.sub2[i];
        }
    }
    if (c.third) {
        if (c.out3) {
            for (int i = from; i < n; ++i) {
                c.out3[i] = narrowValue(c.acc[2][i], c.factor);
            }
        }
        for (int i = from; i < n; ++i) {
            c.acc[2][i] += c.add3[i] - c.sub3[i];
        }
    }
}

// The kernels over a lane type L, which holds L::width lanes of 32 bits in an L::V and gives:
// lanes (load), bytes (load and widen), store, add, sub, shift (a shift count) and shl, factor
// (a broadcast float) and narrow (times the factor, rounded, stored as L::width bytes).
template <typename L>
struct MosaicBoxKernels {
    using V = typename L::V;
    static constexpr int kParts = kStepLanes / L::width;
    static_assert(kParts * L::width == kStepLanes);

    // The kStepLanes lanes of one step.
    struct Step {
        V part[kParts];
    };

    static Step lanes(const std::int32_t* p) {
        Step s;
        for (int k = 0; k < kParts; ++k) {
            s.part[k] = L::lanes(p + k * L::width);
        }
        return s;
    }

    static Step bytes(const uchar* p) {
        Step s;
        for (int k = 0; k < kParts; ++k) {
            s.part[k] = L::bytes(p + k * L::width);
        }
        return s;
    }

    static void store(std::int32_t* p, const Step& s) {
        for (int k = 0; k < kParts; ++k) {
            L::store(p + k * L::width, s.part[k]);
        }
    }

    static void narrow(uchar* p, const Step& s, typename L::Factor f) {
        for (int k = 0; k < kParts; ++k) {
            L::narrow(p + k * L::width, s.part[k], f);
        }
    }

    // acc + (add - sub), lane by lane; with a shift count, the difference shifted first.
    static Step slid(const Step& acc, const Step& add, const Step& sub) {
        Step s;
        for (int k = 0; k < kParts; ++k) {
            s.part[k] = L::add(acc.part[k], L::sub(add.part[k], sub.part[k]));
        }
        return s;
    }

    static Step slid(const Step& acc, const Step& add, const Step& sub, typename L::Shift count) {
        Step s;
        for (int k = 0; k < kParts; ++k) {
            s.part[k] = L::add(acc.part[k], L::shl(L::sub(add.part[k], sub.part[k]), count));
        }
        return s;
    }

    static Step zero() {
        Step s;
        for (int k = 0; k < kParts; ++k) {
            s.part[k] = L::zero();
        }
        return s;
    }

    static void stripFromBytes(const uchar* in, std::int32_t* out, int steps, int r, int shift) {
        const int last = steps - 1;
        const typename L::Shift count = L::shift(shift);
        std::int32_t start[kStepLanes];
        stripStart(in, steps, r, 0, 1 << shift, start);
        Step acc = lanes(start);
        for (int x = 0; x < steps; ++x) {
            const uchar* add = in + stepOffset(minOf(x + r + 1, last));
            const uchar* sub = in + stepOffset(maxOf(x - r, 0));
            store(out + stepOffset(x), acc);
            acc = slid(acc, bytes(add), bytes(sub), count);
        }
    }

    static void strip(const std::int32_t* in, std::int32_t* out, int steps, int r) {
        const int last = steps - 1;
        std::int32_t start[kStepLanes];
        stripStart(in, steps, r, 0, 1, start);
        Step acc = lanes(start);
        for (int x = 0; x < steps; ++x) {
            const std::int32_t* add = in + stepOffset(minOf(x + r + 1, last));
            const std::int32_t* sub = in + stepOffset(maxOf(x - r, 0));
            store(out + stepOffset(x), acc);
            acc = slid(acc, lanes(add), lanes(sub));
        }
    }

    static void stripNarrow(const std::int32_t* in, uchar* out, int steps, int r, int from,
                            int count, float factor) {
        const int last = steps - 1;
        const typename L::Factor f = L::factor(factor);
        std::int32_t start[kStepLanes];
        stripStart(in, steps, r, from, 1, start);
        Step acc = lanes(start);
        for (int x = from; x < from + count; ++x) {
            const std::int32_t* add = in + stepOffset(minOf(x + r + 1, last));
            const std::int32_t* sub = in + stepOffset(maxOf(x - r, 0));
            narrow(out + stepOffset(x - from), acc, f);
            acc = slid(acc, lanes(add), lanes(sub));
        }
    }

    template <bool stage1, bool stage2, bool stage3, bool emitBytes>
    static void cascadeRowAs(const CascadeRow& c) {
        // Local copies: the byte stores could otherwise alias the row's pointers and force a
        // reload of every one of them for each vector.
        std::int32_t* const acc1 = c.acc[0];
        std::int32_t* const acc2 = c.acc[1];
        std::int32_t* const acc3 = c.acc[2];
        const uchar* const add1 = c.add1;
        const uchar* const sub1 = c.sub1;
        std::int32_t* const out1 = c.out1;
        const std::int32_t* const add2 = c.add2;
        const std::int32_t* const sub2 = c.sub2;
        std::int32_t* const out2 = c.out2;
        const std::int32_t* const add3 = c.add3;
        const std::int32_t* const sub3 = c.sub3;
        uchar* const out3 = c.out3;
        const int n = c.n;
        const typename L::Shift count = L::shift(c.shift);
        const typename L::Factor f = L::factor(c.factor);
        constexpr int w = L::width;
        int i = 0;
        for (; i + w <= n; i += w) {
            if constexpr (stage1) {
                const V a = L::lanes(acc1 + i);
                L::store(out1 + i, a);
                const V d = L::sub(L::bytes(add1 + i), L::bytes(sub1 + i));
                L::store(acc1 + i, L::add(a, L::shl(d, count)));
            }
            if constexpr (stage2) {
                const V a = L::lanes(acc2 + i);
                L::store(out2 + i, a);
                L::store(acc2 + i, L::add(a, L::sub(L::lanes(add2 + i), L::lanes(sub2 + i))));
            }
            if constexpr (stage3) {
                const V a = L::lanes(acc3 + i);
                if constexpr (emitBytes) {
                    L::narrow(out3 + i, a, f);
                }
                L::store(acc3 + i, L::add(a, L::sub(L::lanes(add3 + i), L::lanes(sub3 + i))));
            }
        }
        if (i < n) {
            cascadeRowTail(c, i);
        }
    }

    template <int which>
    static void cascadeRowCase(const CascadeRow& c) {
        cascadeRowAs<(which & 8) != 0, (which & 4) != 0, (which & 2) != 0, (which & 1) != 0>(c);
    }

    static void cascadeRow(const CascadeRow& c) {
        using Case = void (*)(const CascadeRow&);
        static constexpr Case cases[16] = {
            cascadeRowCase<0>,  cascadeRowCase<1>,  cascadeRowCase<2>,  cascadeRowCase<3>,
            cascadeRowCase<4>,  cascadeRowCase<5>,  cascadeRowCase<6>,  cascadeRowCase<7>,
            cascadeRowCase<8>,  cascadeRowCase<9>,  cascadeRowCase<10>, cascadeRowCase<11>,
            cascadeRowCase<12>, cascadeRowCase<13>, cascadeRowCase<14>, cascadeRowCase<15>,
        };
        const int which =
            (c.out1 ? 8 : 0) | (c.out2 ? 4 : 0) | (c.third ? 2 : 0) | (c.third && c.out3 ? 1 : 0);
        cases[which](c);
    }

    // In these steps stage 2 adds the row stage 1 makes and stage 3 the row stage 2 makes, so
    // those stay in registers too.
    static void cascadeBatch(const CascadeRow* rows, int count) {
        const uchar* add1[kBatchRows];
        const uchar* sub1[kBatchRows];
        std::int32_t* out1[kBatchRows];
        const std::int32_t* sub2[kBatchRows];
        std::int32_t* out2[kBatchRows];
        const std::int32_t* sub3[kBatchRows];
        uchar* out3[kBatchRows];
        for (int k = 0; k < count; ++k) {
            add1[k] = rows[k].add1;
            sub1[k] = rows[k].sub1;
            out1[k] = rows[k].out1;
            sub2[k] = rows[k].sub2;
            out2[k] = rows[k].out2;
            sub3[k] = rows[k].sub3;
            out3[k] = rows[k].out3;
        }
        std::int32_t* const acc1 = rows[0].acc[0];
        std::int32_t* const acc2 = rows[0].acc[1];
        std::int32_t* const acc3 = rows[0].acc[2];
        const int n = rows[0].n;
        const typename L::Factor f = L::factor(rows[0].factor);
        int i = 0;
        for (; i + kStepLanes <= n; i += kStepLanes) {
            Step a1 = lanes(acc1 + i);
            Step a2 = lanes(acc2 + i);
            Step a3 = lanes(acc3 + i);
            for (int k = 0; k < count; ++k) {
                const Step o1 = a1;
                store(out1[k] + i, o1);
                a1 = slid(a1, bytes(add1[k] + i), bytes(sub1[k] + i));
                const Step o2 = a2;
                store(out2[k] + i, o2);
                a2 = slid(a2, o1, lanes(sub2[k] + i));
                narrow(out3[k] + i, a3, f);
                a3 = slid(a3, o2, lanes(sub3[k] + i));
            }
            store(acc1 + i, a1);
            store(acc2 + i, a2);
            store(acc3 + i, a3);
        }
        if (i < n) {
            for (int k = 0; k < count; ++k) {
                cascadeRowTail(rows[k], i);
            }
        }
    }

    // The three passes in one sweep over the strip: pass 2 runs r1 + 1 steps behind pass 1 and
    // pass 3 r2 + 1 behind pass 2, so each adds the step the pass before has just made (held in
    // o1, o2; past the end, the last one) and subtracts one from a small ring.
    static void stripCascade(const uchar* in, int steps, const int* r, int first, int count,
                             float factor, std::int32_t* rings, uchar* out) {
        const int last = steps - 1;
        const int mask1 = stripRingSize(r[1]) - 1;
        const int mask2 = stripRingSize(r[2]) - 1;
        std::int32_t* ring1 = rings;
        std::int32_t* ring2 = rings + stepOffset(mask1 + 1);
        const auto at = [](std::int32_t* ring, int mask, int i) {
            return ring + stepOffset(i & mask);
        };
        const typename L::Factor f = L::factor(factor);
        std::int32_t start[kStepLanes];
        stripStart(in, steps, r[0], 0, 1, start);
        Step acc1 = lanes(start);
        Step acc2 = zero();
        Step acc3 = zero();
        Step o1 = zero();
        Step o2 = zero();
        // Between its edges nothing clamps and all three passes run: that stretch, most of the
        // strip, goes without the edge tests.
        const int steadyFrom =
            maxOf(maxOf(maxOf(r[0], 2 * r[1] + 1), maxOf(r[1] + 2, r[1] + 2 * r[2] + 2)),
                  first + r[1] + r[2] + 3);
        const int steadyTo = minOf(last - r[0] - 1, first + count - 1 + r[1] + r[2] + 2);
        for (int x = 0;; ++x) {
            if (x == steadyFrom) {
                for (; x <= steadyTo; ++x) {
                    o1 = acc1;
                    store(at(ring1, mask1, x), acc1);
                    acc1 = slid(acc1, bytes(in + stepOffset(x + r[0] + 1)),
                                bytes(in + stepOffset(x - r[0])));
                    const int x2 = x - r[1] - 1;
                    o2 = acc2;
                    store(at(ring2, mask2, x2), acc2);
                    acc2 = slid(acc2, o1, lanes(at(ring1, mask1, x2 - r[1])));
                    const int x3 = x2 - r[2] - 1;
                    narrow(out + stepOffset(x3 - first), acc3, f);
                    acc3 = slid(acc3, o2, lanes(at(ring2, mask2, x3 - r[2])));
                }
                if (x - r[1] - r[2] - 2 >= first + count) {
                    break;
                }
            }
            if (x <= last) {
                o1 = acc1;
                store(at(ring1, mask1, x), acc1);
                acc1 = slid(acc1, bytes(in + stepOffset(minOf(x + r[0] + 1, last))),
                            bytes(in + stepOffset(maxOf(x - r[0], 0))));
            }
            const int x2 = x - r[1] - 1;
            if (x2 < 0) {
                continue;
            }
            if (x2 <= last) {
                if (x2 == 0) {
                    ringStart(ring1, mask1, steps, r[1], 0, start);
                    acc2 = lanes(start);
                }
                o2 = acc2;
                store(at(ring2, mask2, x2), acc2);
                acc2 = slid(acc2, o1, lanes(at(ring1, mask1, maxOf(x2 - r[1], 0))));
            }
            const int x3 = x2 - r[2] - 1;
            if (x3 < first) {
                continue;
            }
            if (x3 >= first + count) {
                break;
            }
            if (x3 == first) {
                ringStart(ring2, mask2, steps, r[2], first, start);
                acc3 = lanes(start);
            }
            narrow(out + stepOffset(x3 - first), acc3, f);
            acc3 = slid(acc3, o2, lanes(at(ring2, mask2, maxOf(x3 - r[2], 0))));
        }
    }

    static constexpr BoxKernelTable table{cascadeRow,     cascadeBatch, stripCascade,
                                          stripFromBytes, strip,        stripNarrow};
};

} // namespace

} // namespace zs::MosaicFilters::detail
