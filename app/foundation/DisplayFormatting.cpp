/*
 * Produces short display texts for shortcuts and file paths. Modifier bits become symbols, key
 * codes are looked up in a fixed table, and paths under the home folder are shortened to "~". The
 * key table is turned into a hash map on the first lookup and only read afterwards.
 */
#include "DisplayFormatting.h"

#include <QDir>
#include <array>
#include <unordered_map>
#include <utility>

namespace zs {

namespace {

// Works on the text alone, so symbolic links are not resolved. Normalising keeps a trailing slash,
// which is cut here so that "/home/u/" and "/home/u" compare equal; the length check preserves the
// root "/".
std::string standardized(const std::filesystem::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

struct KeyNameRow {
    std::uint32_t code;
    const char* name;
};

// The rows are not sorted by code, so lookups go through a map. The arrow names are not ASCII,
// which is why they are read as UTF-8.
constexpr KeyNameRow kKeyNames[] = {
    {0, "A"},     {11, "B"},     {8, "C"},       {2, "D"},     {14, "E"},      {3, "F"},
    {5, "G"},     {4, "H"},      {34, "I"},      {38, "J"},    {40, "K"},      {37, "L"},
    {46, "M"},    {45, "N"},     {31, "O"},      {35, "P"},    {12, "Q"},      {15, "R"},
    {1, "S"},     {17, "T"},     {32, "U"},      {9, "V"},     {13, "W"},      {7, "X"},
    {16, "Y"},    {6, "Z"},      {29, "0"},      {18, "1"},    {19, "2"},      {20, "3"},
    {21, "4"},    {23, "5"},     {22, "6"},      {26, "7"},    {28, "8"},      {25, "9"},
    {27, "-"},    {24, "="},     {33, "["},      {30, "]"},    {42, "\\"},     {41, ";"},
    {39, "'"},    {43, ","},     {47, "."},      {44, "/"},    {50, "`"},      {122, "F1"},
    {120, "F2"},  {99, "F3"},    {118, "F4"},    {96, "F5"},   {97, "F6"},     {98, "F7"},
    {100, "F8"},  {101, "F9"},   {109, "F10"},   {103, "F11"}, {111, "F12"},   {105, "F13"},
    {107, "F14"}, {113, "F15"},  {106, "F16"},   {64, "F17"},  {79, "F18"},    {80, "F19"},
    {90, "F20"},  {49, "Space"}, {36, "Return"}, {48, "Tab"},  {51, "Delete"}, {117, "Fwd Del"},
    {53, "Esc"},  {123, "←"},    {124, "→"},     {126, "↑"},   {125, "↓"},     {115, "Home"},
    {119, "End"}, {116, "PgUp"}, {121, "PgDn"},
};
// Stops the build when a row is added or lost without this count being changed too.
static_assert(std::size(kKeyNames) == 81);

} // namespace

// The order of the tests fixes the order of the symbols: 0x300 gives "⇧⌘" and 0x1900 gives "⌃⌥⌘".
// Other bits are ignored.
QString DisplayFormatting::modifierSymbols(std::uint32_t carbonModifiers) {
    QString text;
    if (carbonModifiers & 0x1000)
        text += QStringLiteral("⌃");
    if (carbonModifiers & 0x800)
        text += QStringLiteral("⌥");
    if (carbonModifiers & 0x200)
        text += QStringLiteral("⇧");
    if (carbonModifiers & 0x100)
        text += QStringLiteral("⌘");
    return text;
}

QString DisplayFormatting::keyName(std::uint32_t keyCode) {
    // Built once; a function-local static is safe against concurrent first use.
    static const std::unordered_map<std::uint32_t, QString> names = [] {
        std::unordered_map<std::uint32_t, QString> map;
        for (const auto& row : kKeyNames)
            map.emplace(row.code, QString::fromUtf8(row.name));
        return map;
    }();
    if (auto it = names.find(keyCode); it != names.end())
        return it->second;
    // A code without a row still gets a readable text: 200 gives "Key 200".
    return QStringLiteral("Key %1").arg(keyCode);
}

QString DisplayFormatting::abbreviatedPath(const std::filesystem::path& path) {
    return abbreviatedPath(path, QDir::homePath().toStdString());
}

QString DisplayFormatting::abbreviatedPath(const std::filesystem::path& path,
                                           const std::filesystem::path& home) {
    const std::string full = standardized(path);
    const std::string homePath = standardized(home);
    if (full == homePath) {
        return QStringLiteral("~");
    }
    // The character after the prefix must be a slash. With home "/home/u", "/home/u/Pictures"
    // becomes "~/Pictures", while "/home/u2/a" shares the prefix but continues with "2" and stays
    // whole.
    if (!homePath.empty() && full.size() > homePath.size() &&
        full.compare(0, homePath.size(), homePath) == 0 && full[homePath.size()] == '/') {
        return QStringLiteral("~") + QString::fromStdString(full.substr(homePath.size()));
    }
    return QString::fromStdString(full);
}

} // namespace zs
