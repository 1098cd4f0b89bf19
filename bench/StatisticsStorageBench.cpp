// What one counted usage event costs the record store besides the file write itself: decoding
// the whole record file, counting the event, and encoding the file again.
#include "LocalStatisticsStorage.h"
#include "StatisticsLocalRecorder.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

zs::ParameterUsageActive usageTemplate(const std::string& version) {
    zs::ParameterCommon common;
    common.app = "quorbix1";
    common.ver = version;
    common.systemLanguage = "en-US";
    common.systemVersion = 120000;
    common.pr = "zento";
    common.type = 10;
    common.user = 1;
    common.insur = "other";
    return zs::ParameterUsageActive(common, "quorbix", 0, "1", {});
}

/// A file as it looks after a long use: every one of the 35 events counted under two versions,
/// with pending daily and monthly records.
std::string typicalFile() {
    zs::LocalStatisticsStorage storage = zs::LocalStatisticsStorage::fresh();
    storage.initialInstallVersion = "1.0.0";
    storage.firstLaunchTimestamp = 1'700'000'000;
    double now = 1'710'000'000;
    for (const char* version : {"1.0.0", "1.0.1"}) {
        for (int event = 1000; event < 1035; ++event)
            zs::StatisticsLocalRecorder::applyUsageEvent(storage, std::to_string(event), 3,
                                                         usageTemplate(version), now);
        zs::VersionStatisticsBucket& bucket = storage.buckets[version];
        for (int day = 0; day < 5; ++day)
            bucket.userActiveDay["day" + std::to_string(day)] =
                zs::ParameterUserActiveDay(usageTemplate(version).common, storage.uuidIndentifer);
    }
    for (int task = 0; task < 40; ++task)
        storage.completedTasks["task" + std::to_string(task)] = {now + task};
    return storage.toJson().dump(2);
}

void BM_CountOneUsageEvent(benchmark::State& state) {
    const std::string file = typicalFile();
    const zs::ParameterUsageActive templ = usageTemplate("1.0.1");
    for (auto _ : state) {
        zs::LocalStatisticsStorage storage =
            zs::LocalStatisticsStorage::decode(nlohmann::json::parse(file));
        zs::StatisticsLocalRecorder::applyUsageEvent(storage, "1026", 1, templ, 1'710'000'100);
        std::string text = storage.toJson().dump(2);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_CountOneUsageEvent);

void BM_UsageBody(benchmark::State& state) {
    zs::ParameterUsageActive report = usageTemplate("1.0.1");
    for (int event = 1000; event < 1035; ++event)
        report.data[std::to_string(event)] = {"3", "1", "1", "0", "0"};
    for (auto _ : state) {
        std::string body = report.rawURLEncodedBase64String();
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_UsageBody);

} // namespace

BENCHMARK_MAIN();
