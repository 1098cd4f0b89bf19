#include "PKGDownloadInfoStorage.h"

#include "AtomicFile.h"
#include "PKGDownloadInfoReader.h"

namespace zs::PKGDownloadInfoStorage {

namespace {

std::optional<std::vector<std::string>> texts(const PlistValue* value) {
    if (!value || !value->asArray())
        return std::nullopt;
    std::vector<std::string> list;
    for (const PlistValue& entry : *value->asArray()) {
        if (!entry.asString())
            return std::nullopt;
        list.push_back(*entry.asString());
    }
    return list;
}

// A missing optional key is absent; a present one must be a string.
bool optionalText(const PlistDictionary& dictionary, std::string_view key,
                  std::optional<std::string>& into) {
    const auto found = dictionary.find(key);
    if (found == dictionary.end())
        return true;
    if (!found->second.asString())
        return false;
    into = *found->second.asString();
    return true;
}

} // namespace

std::filesystem::path fileURL(const std::string& folderName) {
    return std::filesystem::path("/var/lib") / folderName / "PKGDownloadInfo.plist";
}

PlistValue encode(const PKGDownloadInfo& info) {
    PlistDictionary dictionary;
    dictionary.emplace("url", info.url);
    if (info.originURL)
        dictionary.emplace("originURL", *info.originURL);
    dictionary.emplace("whereFroms", PlistValue(info.whereFroms));
    PlistDictionary query;
    for (const auto& [name, values] : info.queryParameters)
        query.emplace(name, PlistValue(values));
    dictionary.emplace("queryParameters", std::move(query));
    dictionary.emplace("sourceMethod",
                       toText(PKGDownloadInfo::sourceMethodTexts, info.sourceMethod));
    if (info.quarantineUUID)
        dictionary.emplace("quarantineUUID", *info.quarantineUUID);
    if (info.agentName)
        dictionary.emplace("agentName", *info.agentName);
    dictionary.emplace("downloadDate", info.downloadDate);
    return dictionary;
}

std::optional<PKGDownloadInfo> decode(const PlistValue& value) {
    const PlistDictionary* dictionary = value.asDictionary();
    if (!dictionary)
        return std::nullopt;
    const PlistValue* url = value.find("url");
    const auto whereFroms = texts(value.find("whereFroms"));
    const PlistValue* query = value.find("queryParameters");
    const PlistValue* method = value.find("sourceMethod");
    const PlistValue* date = value.find("downloadDate");
    if (!url || !url->asString() || !whereFroms || !query || !query->asDictionary() || !method ||
        !method->asString() || !date || !date->asDate())
        return std::nullopt;
    const auto source = fromText(PKGDownloadInfo::sourceMethodTexts, *method->asString());
    if (!source)
        return std::nullopt;
    PKGDownloadInfo info(*url->asString(), std::nullopt, *whereFroms, *source, std::nullopt,
                         std::nullopt, *date->asDate());
    if (!optionalText(*dictionary, "originURL", info.originURL) ||
        !optionalText(*dictionary, "quarantineUUID", info.quarantineUUID) ||
        !optionalText(*dictionary, "agentName", info.agentName))
        return std::nullopt;
    // As stored, not made again from the address.
    info.queryParameters.clear();
    for (const auto& [name, values] : *query->asDictionary()) {
        auto list = texts(&values);
        if (!list)
            return std::nullopt;
        info.queryParameters.emplace(name, std::move(*list));
    }
    return info;
}

std::variant<PKGDownloadInfo, PKGDownloadInfoStorageError> load(const std::filesystem::path& file) {
    std::string bytes;
    std::string error;
    if (!AtomicFile::read(file, bytes, &error))
        return PKGDownloadInfoStorageError{error};
    const PlistParseResult parsed = parsePropertyList(bytes);
    if (!parsed)
        return PKGDownloadInfoStorageError{parsed.error};
    std::optional<PKGDownloadInfo> info = decode(*parsed.value);
    if (!info)
        return PKGDownloadInfoStorageError{
            std::string(describe(PKGDownloadInfoError::invalidPropertyList))};
    return std::move(*info);
}

std::variant<PKGDownloadInfo, PKGDownloadInfoStorageError>
loadFromFolder(const std::string& folderName) {
    return load(fileURL(folderName));
}

std::optional<PKGDownloadInfoStorageError> save(const PKGDownloadInfo& info,
                                                const std::filesystem::path& file) {
    std::error_code created;
    std::filesystem::create_directories(file.parent_path(), created);
    if (created)
        return PKGDownloadInfoStorageError{created.message()};
    std::string error;
    const std::optional<std::string> bytes = serializePropertyList(encode(info), &error);
    if (!bytes)
        return PKGDownloadInfoStorageError{error};
    if (!AtomicFile::write(file, *bytes, &error))
        return PKGDownloadInfoStorageError{error};
    return std::nullopt;
}

std::variant<PKGDownloadInfo, PKGDownloadInfoError, PKGDownloadInfoStorageError>
readAndSave(const std::filesystem::path& package, const std::string& folderName,
            const std::optional<std::filesystem::path>& quarantineDatabase) {
    const PKGDownloadInfoReader reader{quarantineDatabase};
    auto result = reader.read(package);
    if (const auto* failure = std::get_if<PKGDownloadInfoError>(&result))
        return *failure;
    PKGDownloadInfo info = std::get<PKGDownloadInfo>(std::move(result));
    if (auto failure = save(info, fileURL(folderName)))
        return std::move(*failure);
    return info;
}

} // namespace zs::PKGDownloadInfoStorage
