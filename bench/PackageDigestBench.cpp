// The package check that every update pays before unpacking: the streamed digest of the whole
// downloaded file, in 1 MiB chunks, for each of the two digest kinds.

#include "PrivilegedAppBundleInstaller.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The folder of the package files, removed with everything in it when the benchmark exits.
struct ScratchFolder {
    ScratchFolder() {
        char name[] = "/tmp/zs-digest-bench-XXXXXX";
        if (::mkdtemp(name) == nullptr)
            throw std::runtime_error("cannot make a folder in /tmp");
        path = name;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    fs::path path;
};

// A package-sized file of varied bytes, made once per size.
fs::path packageFile(std::size_t mebibytes) {
    static const ScratchFolder folder;
    const fs::path file = folder.path / ("pkg" + std::to_string(mebibytes) + ".zip");
    if (!fs::exists(file)) {
        std::string chunk(1 << 20, '\0');
        std::ofstream out(file, std::ios::binary);
        for (std::size_t m = 0; m < mebibytes; ++m) {
            for (std::size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = static_cast<char>((i * 2654435761u + m) >> 13);
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }
    return file;
}

void BM_PackageDigest(benchmark::State& state) {
    const bool sha256 = state.range(0) != 0;
    const auto mebibytes = static_cast<std::size_t>(state.range(1));
    const fs::path file = packageFile(mebibytes);
    for (auto _ : state) {
        auto digest = zs::PrivilegedAppBundleInstaller::computeDigest(file, sha256);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mebibytes) << 20);
    state.SetLabel(sha256 ? "SHA-256" : "MD5");
}
BENCHMARK(BM_PackageDigest)
    ->Args({0, 64})
    ->Args({1, 64})
    ->Args({1, 256})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
