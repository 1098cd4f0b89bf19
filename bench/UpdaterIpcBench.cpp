// The helper's per-message and per-connection costs: decoding a status frame, and verifying a
// signed bundle, which every accepted connection pays once.

#include "CodeSignature.h"
#include "Ipc.h"
#include "UpdateIPC.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The frame is built once before the loop, so the timing covers decoding only. The steps inside
// undo the layers in reverse order: frame bytes to JSON, JSON to message, text value to bytes,
// bytes to status.
void BM_DecodeStatusFrame(benchmark::State& state) {
    const zs::UpdateIPC::StatusMessage message{zs::UpdateIPC::State::downloading, 0.42, {}, {}};
    const nlohmann::json call = {{"kind", "message"},
                                 {"selector", "didReceiveStatusUpdate:"},
                                 {"signature", "v@:@\"NSData\""},
                                 {"values", {zs::ipcEncodeData(*message.encode())}}};
    const std::string frame = *zs::encodeIpcFrame(call);
    for (auto _ : state) {
        // A new decoder for each pass starts with no bytes left over from the pass before.
        zs::IpcFrameDecoder decoder;
        decoder.append(frame.data(), frame.size());
        nlohmann::json object;
        decoder.next(object);
        auto decoded = zs::IpcMessage::fromJson(object);
        const auto bytes = zs::ipcDecodeData(decoded->values[0].get<std::string>());
        benchmark::DoNotOptimize(zs::UpdateIPC::StatusMessage::decode(*bytes));
    }
}
BENCHMARK(BM_DecodeStatusFrame);

void BM_VerifySignedBundle(benchmark::State& state) {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char folder[] = "/tmp/zs-bench-XXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path bundle = fs::path(folder) / "Bench.app";
    fs::create_directories(bundle / "Contents/MacOS");
    fs::create_directories(bundle / "Contents/Resources");
    // 4 << 20 is 4194304 bytes. The temporary stream closes at the end of the statement, so the
    // file is complete before the bundle is signed.
    std::ofstream(bundle / "Contents/MacOS/Bench") << std::string(4 << 20, 'x');
    for (int i = 0; i < state.range(0); ++i)
        std::ofstream(bundle / "Contents/Resources" / (std::to_string(i) + ".res"))
            << "resource " << i;
    const std::string key = zs::CodeSignature::generateSigningKeyPem();
    zs::CodeSignature::sign(bundle, "com.zento.bench", "T", key);
    // Repeats the identifier, the team and the key used for signing; a change to one side has to
    // be made on the other.
    const zs::CodeRequirement requirement{
        "com.zento.bench", "T", {*zs::CodeSignature::publicKeyOfSigningKey(key)}};
    for (auto _ : state)
        benchmark::DoNotOptimize(zs::CodeSignature::verifyBundle(bundle, requirement));
    fs::remove_all(folder);
}
// The main file keeps its size in both runs, so the difference between 10 and 200 shows what the
// extra resource files cost.
BENCHMARK(BM_VerifySignedBundle)->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
