/*
 * Reads the test settings from a JSON file named by the environment, and compiles to empty
 * settings without ZS_TEST_HOOKS. load() finds and reads the file, parse() picks out the keys it
 * knows.
 */
#include "TestSettings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zs {

TestSettings TestSettings::parse(std::string_view json) {
    TestSettings settings;
    // With exceptions switched off, malformed JSON gives a discarded value, which the is_object()
    // test turns into empty settings.
    const nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
    if (!object.is_object())
        return settings;
    // A missing key and a value that is not a text both give nullopt.
    auto text = [&](const char* key) -> std::optional<std::string> {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    settings.feedURL = text("feedURL");
    settings.caFile = text("caFile");
    settings.helperSocket = text("helperSocket");
    settings.statisticsOrigin = text("statisticsOrigin");
    settings.statisticsCaFile = text("statisticsCaFile");
    if (auto root = text("installRoot"))
        settings.installRoot = std::filesystem::path(*root);
    // Integers count as numbers too: 5 is read as 5.0.
    if (const auto it = object.find("idleThreshold"); it != object.end() && it->is_number())
        settings.idleThresholdSeconds = it->get<double>();
    return settings;
}

TestSettings TestSettings::load() {
#ifdef ZS_TEST_HOOKS
    const char* file = std::getenv("ZS_TEST_SETTINGS");
    // Unset or empty is silent; only a named file that won't open prints a message.
    if (!file || !*file)
        return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::printf("test settings %s cannot be read\n", file);
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
#else
    return {};
#endif
}

} // namespace zs
