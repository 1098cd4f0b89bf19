// Lines per second through the whole logging path (format, rotating file store, serial queue)
// for 1 and 4 producers, next to spdlog's asynchronous rotating file logger writing the same
// line format. Both write into a fresh folder under the temporary folder and rotate at the
// application's 5 MiB with 10 archives; a run ends when every line has reached the kernel.

#include "Logger.h"
#include "LoggerManger.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <spdlog/async.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kLinesPerRun = 200'000;
constexpr std::int64_t kMaxFileSize = 5 * 1024 * 1024;
constexpr int kArchives = 10;
constexpr std::size_t kSpdlogQueue = 1 << 17;

struct Totals {
    double lines = 0;
    double seconds = 0;
};
std::mutex g_totalsMutex;
std::map<std::string, Totals> g_totals;

void record(const std::string& name, double lines, double seconds) {
    std::lock_guard lock(g_totalsMutex);
    g_totals[name].lines += lines;
    g_totals[name].seconds += seconds;
}

fs::path freshFolder(const char* tag) {
    std::string pattern =
        (fs::temp_directory_path() / (std::string("zs-bench-") + tag + "-XXXXXX"));
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

std::string message(int producer, int i) {
    return "[Capture] mode=area stage=present producer=" + std::to_string(producer) +
           " sequence=" + std::to_string(i) + " reason=none";
}

template <typename LogOne>
void produce(int producers, const LogOne& logOne) {
    std::vector<std::thread> threads;
    const int perThread = kLinesPerRun / producers;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perThread; ++i)
                logOne(p, i);
        });
    }
    for (auto& thread : threads)
        thread.join();
}

void BM_ZentoLogger(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    fs::path folder = freshFolder("zento");
    auto config = zs::LogConfiguration::make(zs::LogLevel::info, false, true, folder, kMaxFileSize,
                                             kArchives, 7, 10 * kMaxFileSize, "ZentoScreenshot");
    auto logger =
        zs::Logger::create(config, std::make_shared<zs::DefaultLogFormatter>(), "com.loggerkit.io");
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        produce(producers, [&](int p, int i) {
            logger->info(message(p, i), zs::LoggerManger::kFile, zs::LoggerManger::kFunction,
                         zs::LoggerManger::kLine);
        });
        // Every record queued before this empty item has been written once it runs.
        logger->ioQueue().sync([] {});
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        record("zento/" + std::to_string(producers), kLinesPerRun, seconds);
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerRun);
    logger.reset();
    fs::remove_all(folder);
}

// Counts the lines the async worker has handed on, so a run can wait for the last one.
class CountingSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    std::atomic<long> count{0};

protected:
    void sink_it_(const spdlog::details::log_msg&) override {
        count.fetch_add(1, std::memory_order_release);
    }
    void flush_() override {}
};

void BM_SpdlogAsyncRotating(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    fs::path folder = freshFolder("spdlog");
    auto pool = std::make_shared<spdlog::details::thread_pool>(kSpdlogQueue, 1);
    auto rotating = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        (folder / "ZentoScreenshot.log").string(), kMaxFileSize, kArchives);
    auto counter = std::make_shared<CountingSink>();
    auto logger =
        std::make_shared<spdlog::async_logger>("bench", spdlog::sinks_init_list{rotating, counter},
                                               pool, spdlog::async_overflow_policy::block);
    // The same line as the default formatter: local time with milliseconds, level, file name
    // and line, function, message.
    logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [INFO] [%s:%#] [%!] %v");
    const spdlog::source_loc where{"Zento_Mac_Screenshot/LoggerManger", 47,
                                   "logPrint(message:file:function:line:)"};
    long expected = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        produce(producers,
                [&](int p, int i) { logger->log(where, spdlog::level::info, message(p, i)); });
        expected += kLinesPerRun;
        while (counter->count.load(std::memory_order_acquire) < expected)
            std::this_thread::yield();
        rotating->flush(); // its lines are in its stdio buffer until here
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        record("spdlog/" + std::to_string(producers), kLinesPerRun, seconds);
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerRun);
    logger.reset();
    pool.reset();
    fs::remove_all(folder);
}

BENCHMARK(BM_ZentoLogger)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpdlogAsyncRotating)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::lock_guard lock(g_totalsMutex);
    for (const char* producers : {"1", "4"}) {
        auto ours = g_totals.find(std::string("zento/") + producers);
        auto theirs = g_totals.find(std::string("spdlog/") + producers);
        if (ours == g_totals.end() || theirs == g_totals.end())
            continue;
        double oursRate = ours->second.lines / ours->second.seconds;
        double theirsRate = theirs->second.lines / theirs->second.seconds;
        // Time per line, like every other benchmark's ratio: below 1 is faster than spdlog.
        std::printf("producers=%s  zento %.0f lines/s  spdlog %.0f lines/s  "
                    "ratio ours / reference %.2f\n",
                    producers, oursRate, theirsRate, theirsRate / oursRate);
    }
    return 0;
}
