/*
 * Turns the statistics record into JSON and back, and makes the identifier of a new record. toJson
 * and decode mirror each other key by key, so a change to one needs the same change in the other.
 * The helpers above them handle one level each: a map of records under a task key, or the
 * bookkeeping of one event. Absent optionals are left out when writing and accepted as missing
 * when reading, while the dictionaries are written even when empty because decode requires them.
 */
#include "LocalStatisticsStorage.h"

#include "Hex.h"
#include "StatisticsJson.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace zs {

namespace J = StatisticsJson;

namespace {

std::string randomUuidText() {
    unsigned char bytes[16] = {};
    bool filled = false;
    if (UniqueFd fd(open("/dev/urandom", O_RDONLY | O_CLOEXEC)); fd)
        filled = readFully(fd.get(), bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    // A failed open and a short read both end here, and the fallback then overwrites all sixteen
    // bytes, including those already read.
    if (!filled) {
        std::random_device device;
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(device());
    }
    // Only the upper four bits are replaced: 0xAB becomes 0x0B, then 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    // The top two bits become 10 and the lower six stay random: 0xFF becomes 0x3F, then 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return hexEncode(bytes, sizeof bytes, HexCase::upper);
}

template <typename Model>
nlohmann::json encodeRecords(const std::map<std::string, Model>& records) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, model] : records)
        object[key] = J::sorted(model.toJson());
    return object;
}

// Model cannot be deduced from the arguments, so callers name it. One record that fails to decode
// throws out of the loop and the whole map is dropped.
template <typename Model>
std::map<std::string, Model> decodeRecords(const nlohmann::json& bucket, std::string_view key) {
    std::map<std::string, Model> records;
    for (const auto& [taskKey, model] : J::object(J::required(bucket, key), key).items())
        records.emplace(taskKey, Model::decode(model));
    return records;
}

nlohmann::json encodeMeta(const UsageEventMeta& meta) {
    nlohmann::json object = nlohmann::json::object();
    object["pendingTotalCount"] = meta.pendingTotalCount;
    // An unset value gets no key at all rather than a null.
    if (meta.active7DayWindowStart)
        object["active7DayWindowStart"] = *meta.active7DayWindowStart;
    if (meta.reported7DayWindowStart)
        object["reported7DayWindowStart"] = *meta.reported7DayWindowStart;
    if (meta.reportedMajorVersion)
        object["reportedMajorVersion"] = *meta.reportedMajorVersion;
    // The set becomes a JSON array in ascending order, and an empty set an empty array, so the key
    // that decodeMeta requires is there.
    object["reportedMinorVersions"] = meta.reportedMinorVersions;
    return object;
}

UsageEventMeta decodeMeta(const nlohmann::json& value) {
    J::object(value, "usageMetas");
    UsageEventMeta meta;
    meta.pendingTotalCount = J::integer(value, "pendingTotalCount");
    meta.active7DayWindowStart = J::optionalNumber(value, "active7DayWindowStart");
    meta.reported7DayWindowStart = J::optionalNumber(value, "reported7DayWindowStart");
    meta.reportedMajorVersion = J::optionalText(value, "reportedMajorVersion");
    const nlohmann::json& minors = J::required(value, "reportedMinorVersions");
    // Checked before the loop because iterating a JSON object would visit its values, and a single
    // string would count as one element, without an error.
    if (!minors.is_array())
        throw StatisticsDecodingError("\"reportedMinorVersions\": not a list");
    // Inserting into a set merges versions that the list repeats.
    for (const auto& minor : minors)
        meta.reportedMinorVersions.insert(J::asText(minor, "reportedMinorVersions"));
    return meta;
}

} // namespace

// A usage record counts as content by being present, whatever it holds.
bool VersionStatisticsBucket::isEmpty() const {
    return installer.empty() && userActiveDay.empty() && userActiveMonth.empty() && !usageActive;
}

LocalStatisticsStorage LocalStatisticsStorage::fresh() {
    LocalStatisticsStorage storage;
    storage.uuidIndentifer = randomUuidText();
    return storage;
}

nlohmann::json LocalStatisticsStorage::toJson() const {
    nlohmann::json object = nlohmann::json::object();
    object["uuidIndentifer"] = uuidIndentifer;
    if (initialInstallVersion)
        object["initialInstallVersion"] = *initialInstallVersion;
    nlohmann::json completed = nlohmann::json::object();
    for (const auto& [key, info] : completedTasks) {
        nlohmann::json entry = nlohmann::json::object();
        // A task without an expiry still gets an empty object, since its key alone marks it as
        // completed.
        if (info.expireAt)
            entry["expireAt"] = *info.expireAt;
        completed[key] = std::move(entry);
    }
    object["completedTasks"] = std::move(completed);
    if (firstLaunchTimestamp)
        object["firstLaunchTimestamp"] = *firstLaunchTimestamp;
    nlohmann::json allBuckets = nlohmann::json::object();
    for (const auto& [version, bucket] : buckets) {
        nlohmann::json entry = nlohmann::json::object();
        entry["installer"] = encodeRecords(bucket.installer);
        entry["userActiveDay"] = encodeRecords(bucket.userActiveDay);
        entry["userActiveMonth"] = encodeRecords(bucket.userActiveMonth);
        // The only part of a bucket that may be missing; decode takes a missing key and a null
        // alike as no record.
        if (bucket.usageActive)
            entry["usageActive"] = J::sorted(bucket.usageActive->toJson());
        allBuckets[version] = std::move(entry);
    }
    object["buckets"] = std::move(allBuckets);
    nlohmann::json metas = nlohmann::json::object();
    for (const auto& [key, meta] : usageMetas)
        metas[key] = encodeMeta(meta);
    object["usageMetas"] = std::move(metas);
    return object;
}

// Fills a local object and returns it only at the end, so an exception at any level leaves the
// caller with no half-read record.
LocalStatisticsStorage LocalStatisticsStorage::decode(const nlohmann::json& value) {
    J::object(value, "storage");
    LocalStatisticsStorage storage;
    storage.uuidIndentifer = J::text(value, "uuidIndentifer");
    storage.initialInstallVersion = J::optionalText(value, "initialInstallVersion");
    for (const auto& [key, info] :
         J::object(J::required(value, "completedTasks"), "completedTasks").items()) {
        // Each entry must itself be an object before its optional expiry is looked up.
        J::object(info, "completedTasks");
        storage.completedTasks.emplace(key, CompletedTaskInfo{J::optionalNumber(info, "expireAt")});
    }
    storage.firstLaunchTimestamp = J::optionalNumber(value, "firstLaunchTimestamp");
    for (const auto& [version, entry] :
         J::object(J::required(value, "buckets"), "buckets").items()) {
        J::object(entry, "buckets");
        VersionStatisticsBucket bucket;
        bucket.installer = decodeRecords<ParameterInstaller>(entry, "installer");
        bucket.userActiveDay = decodeRecords<ParameterUserActiveDay>(entry, "userActiveDay");
        bucket.userActiveMonth = decodeRecords<ParameterUserActiveMonth>(entry, "userActiveMonth");
        if (auto it = entry.find("usageActive"); it != entry.end() && !it->is_null())
            bucket.usageActive = ParameterUsageActive::decode(*it);
        storage.buckets.emplace(version, std::move(bucket));
    }
    for (const auto& [key, meta] :
         J::object(J::required(value, "usageMetas"), "usageMetas").items())
        storage.usageMetas.emplace(key, decodeMeta(meta));
    return storage;
}

} // namespace zs
