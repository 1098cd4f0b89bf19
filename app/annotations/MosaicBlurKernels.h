#pragma once

// Not part of the module's interface: lets the tests run the blur through each set of row
// kernels it can pick, so that the portable set is checked on machines that never pick it.

namespace zs::MosaicFilters::detail {

enum class BlurKernels {
    /// The fastest set the processor runs (AVX-512 or AVX2 on x86-64 where present).
    fastest,
    /// The AVX2 set where the processor runs it, else the portable one.
    avx2,
    /// The build's baseline: SSE2 on x86-64, one lane at a time elsewhere.
    portable,
};

/// Which set later blurs in this process use; call only while no blur is running.
void useBlurKernels(BlurKernels kernels);

} // namespace zs::MosaicFilters::detail
