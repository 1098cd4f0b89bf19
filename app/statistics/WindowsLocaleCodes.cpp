#include "WindowsLocaleCodes.h"

#include <algorithm>
#include <string>

namespace zs {

namespace {

struct Entry {
    std::string_view tag; // lower case, "-" separated
    std::uint32_t code;
};

// Language-only and script-only tags carry the neutral codes Windows gives them.
constexpr Entry kTable[] = {
    {"ar", 1},
    {"ar-ae", 14337},
    {"ar-dz", 5121},
    {"ar-eg", 3073},
    {"ar-iq", 2049},
    {"ar-jo", 11265},
    {"ar-kw", 13313},
    {"ar-lb", 12289},
    {"ar-ma", 6145},
    {"ar-qa", 16385},
    {"ar-sa", 1025},
    {"ar-tn", 7169},
    {"bg", 2},
    {"bg-bg", 1026},
    {"ca", 3},
    {"ca-es", 1027},
    {"cs", 5},
    {"cs-cz", 1029},
    {"da", 6},
    {"da-dk", 1030},
    {"de", 7},
    {"de-at", 3079},
    {"de-ch", 2055},
    {"de-de", 1031},
    {"de-li", 5127},
    {"de-lu", 4103},
    {"el", 8},
    {"el-gr", 1032},
    {"en", 9},
    {"en-au", 3081},
    {"en-ca", 4105},
    {"en-gb", 2057},
    {"en-ie", 6153},
    {"en-in", 16393},
    {"en-nz", 5129},
    {"en-sg", 18441},
    {"en-us", 1033},
    {"en-za", 7177},
    {"es", 10},
    {"es-ar", 11274},
    {"es-cl", 13322},
    {"es-co", 9226},
    {"es-es", 3082},
    {"es-mx", 2058},
    {"es-pe", 10250},
    {"es-us", 21514},
    {"es-ve", 8202},
    {"fa", 41},
    {"fa-ir", 1065},
    {"fi", 11},
    {"fi-fi", 1035},
    {"fr", 12},
    {"fr-be", 2060},
    {"fr-ca", 3084},
    {"fr-ch", 4108},
    {"fr-fr", 1036},
    {"fr-lu", 5132},
    {"he", 13},
    {"he-il", 1037},
    {"hi", 57},
    {"hi-in", 1081},
    {"hr", 26},
    {"hr-hr", 1050},
    {"hu", 14},
    {"hu-hu", 1038},
    {"id", 33},
    {"id-id", 1057},
    {"it", 16},
    {"it-ch", 2064},
    {"it-it", 1040},
    {"ja", 17},
    {"ja-jp", 1041},
    {"ko", 18},
    {"ko-kr", 1042},
    {"ms", 62},
    {"ms-my", 1086},
    {"nb", 31764},
    {"nb-no", 1044},
    {"nl", 19},
    {"nl-be", 2067},
    {"nl-nl", 1043},
    {"no", 20},
    {"pl", 21},
    {"pl-pl", 1045},
    {"pt", 22},
    {"pt-br", 1046},
    {"pt-pt", 2070},
    {"ro", 24},
    {"ro-ro", 1048},
    {"ru", 25},
    {"ru-ru", 1049},
    {"sk", 27},
    {"sk-sk", 1051},
    {"sl", 36},
    {"sl-si", 1060},
    {"sv", 29},
    {"sv-se", 1053},
    {"th", 30},
    {"th-th", 1054},
    {"tr", 31},
    {"tr-tr", 1055},
    {"uk", 34},
    {"uk-ua", 1058},
    {"vi", 42},
    {"vi-vn", 1066},
    {"zh", 30724},
    {"zh-cn", 2052},
    {"zh-hans", 4},
    {"zh-hans-cn", 2052},
    {"zh-hans-sg", 4100},
    {"zh-hant", 31748},
    {"zh-hant-hk", 3076},
    {"zh-hant-mo", 5124},
    {"zh-hant-tw", 1028},
    {"zh-hk", 3076},
    {"zh-mo", 5124},
    {"zh-sg", 4100},
    {"zh-tw", 1028},
};

std::uint32_t lookup(std::string_view tag) {
    auto it = std::lower_bound(std::begin(kTable), std::end(kTable), tag,
                               [](const Entry& e, std::string_view t) { return e.tag < t; });
    return it != std::end(kTable) && it->tag == tag ? it->code : 0;
}

} // namespace

std::uint32_t windowsLocaleCodeForTag(std::string_view tag) {
    std::string normal;
    normal.reserve(tag.size());
    for (char c : tag) {
        if (c == '_')
            c = '-';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        normal += c;
    }
    // Drop the trailing subtag until something matches: "zh-hant-xx" -> "zh-hant" -> "zh".
    for (;;) {
        if (std::uint32_t code = lookup(normal))
            return code;
        size_t dash = normal.rfind('-');
        if (dash == std::string::npos)
            return 0;
        normal.resize(dash);
    }
}

} // namespace zs
