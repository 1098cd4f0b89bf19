#include "StatisticsSystemFacts.h"

#include "AtomicFile.h"
#include "Locale.h"
#include "WindowsLocaleCodes.h"

#include <cerrno>
#include <charconv>
#include <cstdio>

namespace zs {

namespace {

std::string defaultProcessName() {
    std::string bytes;
    if (AtomicFile::read("/proc/self/comm", bytes)) {
        while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
            bytes.pop_back();
        if (!bytes.empty())
            return bytes;
    }
    return program_invocation_short_name ? program_invocation_short_name : "";
}

std::string twoDigits(std::int64_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(value));
    return std::string(buffer).substr(0, 2);
}

std::int64_t leadingNumber(std::string_view text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() ? value : 0;
}

} // namespace

StatisticsSystemFacts::StatisticsSystemFacts() : StatisticsSystemFacts(Sources{}) {}

StatisticsSystemFacts::StatisticsSystemFacts(Sources sources) : m_sources(std::move(sources)) {
    if (!m_sources.bundleInfo)
        m_sources.bundleInfo = [](std::string_view) { return std::optional<std::string>(); };
    if (!m_sources.processName)
        m_sources.processName = defaultProcessName;
    if (!m_sources.preferredLanguages)
        m_sources.preferredLanguages = [] { return zs::preferredLanguages(); };
    if (!m_sources.currentLocaleIdentifier)
        m_sources.currentLocaleIdentifier = [] { return std::string(); };
}

std::string StatisticsSystemFacts::appDisplayName() const {
    if (auto name = m_sources.bundleInfo("CFBundleDisplayName"))
        return *name;
    if (auto name = m_sources.bundleInfo("CFBundleName"))
        return *name;
    return m_sources.processName();
}

std::string StatisticsSystemFacts::appShortVersion() const {
    if (auto version = m_sources.bundleInfo("CFBundleShortVersionString"))
        return *version;
    return "1.0.0";
}

std::int64_t StatisticsSystemFacts::systemVersionNumber() const {
    std::string text;
    if (!AtomicFile::read(m_sources.osReleasePath, text))
        return versionNumber({});
    return versionNumber(parseOsRelease(text));
}

std::string StatisticsSystemFacts::windowsLocaleCode() const {
    std::vector<std::string> languages = m_sources.preferredLanguages();
    std::string tag = languages.empty() ? m_sources.currentLocaleIdentifier() : languages.front();
    std::uint32_t code = windowsLocaleCodeForTag(tag);
    return std::to_string(code == 0 ? 1033u : code);
}

std::string StatisticsSystemFacts::preferredLanguage() const {
    std::vector<std::string> languages = m_sources.preferredLanguages();
    return languages.empty() ? std::string("en-us") : languages.front();
}

StatisticsSystemFacts::OperatingSystemVersion
StatisticsSystemFacts::parseOsRelease(std::string_view text) {
    OperatingSystemVersion version;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        constexpr std::string_view kKey = "VERSION_ID=";
        if (line.substr(0, kKey.size()) != kKey)
            continue;
        std::string_view value = line.substr(kKey.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
            value.remove_suffix(1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::int64_t* parts[] = {&version.major, &version.minor, &version.patch};
        for (std::int64_t* part : parts) {
            size_t dot = value.find('.');
            *part = leadingNumber(value.substr(0, dot));
            if (dot == std::string_view::npos)
                break;
            value = value.substr(dot + 1);
        }
        break;
    }
    return version;
}

std::int64_t StatisticsSystemFacts::versionNumber(const OperatingSystemVersion& version) {
    std::string text =
        std::to_string(version.major) + twoDigits(version.minor) + twoDigits(version.patch);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return 0;
    return value;
}

} // namespace zs
