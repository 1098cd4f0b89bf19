/*
 * Gathers the values of a statistics request's headers and turns them into an ordered list of
 * names and values. The optional fields that make leaves empty can be set before headers is
 * called.
 */
#include "APIHeaders.h"

#include "StatisticsSystemFacts.h"

namespace zs {

APIHeaders APIHeaders::make(const StatisticsSystemFacts& facts,
                            const std::optional<std::string>& authorization) {
    APIHeaders h;
    h.requestOrigin = "mac";
    h.requestApp = facts.appDisplayName();
    for (char& c : h.requestApp) {
        // Only ASCII letters change, whatever the locale: "My App" becomes "my-app", and the bytes
        // of other UTF-8 characters stay as they are.
        if (c == ' ')
            c = '-';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    h.bundleVersion = facts.appShortVersion();
    h.requestLanguage = facts.preferredLanguage();
    h.authorization = authorization;
    return h;
}

HTTPHeaders APIHeaders::headers() const {
    HTTPHeaders list = {{"Request-Origin", requestOrigin},
                        {"Request-App", requestApp},
                        {"Bundle-Version", bundleVersion},
                        {"Request-Language", requestLanguage}};
    constexpr std::string_view kBearer = "Bearer ";
    if (authorization && !authorization->empty()) {
        // compare stops at the token's end, so a token shorter than the seven characters just
        // counts as different: "abc" becomes "Bearer abc".
        bool prefixed = authorization->compare(0, kBearer.size(), kBearer) == 0;
        list.emplace_back("Authorization",
                          prefixed ? *authorization : std::string(kBearer) + *authorization);
    }
    if (taskVersion && !taskVersion->empty())
        list.emplace_back("X-TASK-VERSION", *taskVersion);
    if (fromPage && !fromPage->empty())
        list.emplace_back("X-From-Page", *fromPage);
    return list;
}

} // namespace zs
