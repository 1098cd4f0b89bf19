// The helper's information list and job list, placed in sections of their own so that the
// installer and the application can read them from the executable without running it.

#include "HelperInfo.h"

// A macro and not a variable, because the array below needs a string literal as its initialiser.
// The adjacent pieces join into one string, so the space that ends the "anchor" piece is what
// separates it from "certificate". Each line but the last needs its backslash, and a // comment in
// between would swallow the lines after it. The two version entries are plain text and have to be
// edited by hand.
#define ZS_INFO_PLIST                                                                              \
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"                                                 \
    "<plist version=\"1.0\">\n"                                                                    \
    "<dict>\n"                                                                                     \
    "\t<key>ProgramArguments</key>\n"                                                              \
    "\t<array>\n"                                                                                  \
    "\t\t<string>/usr/local/libexec/com.zento.screenshot.helpertool</string>\n"                    \
    "\t</array>\n"                                                                                 \
    "\t<key>CFBundleIdentifier</key>\n"                                                            \
    "\t<string>com.zento.screenshot.helpertool</string>\n"                                         \
    "\t<key>CFBundleName</key>\n"                                                                  \
    "\t<string>ZentoUpdaterTool</string>\n"                                                        \
    "\t<key>CFBundleVersion</key>\n"                                                               \
    "\t<string>101</string>\n"                                                                     \
    "\t<key>CFBundleShortVersionString</key>\n"                                                    \
    "\t<string>1.0.1</string>\n"                                                                   \
    "\t<key>SMAuthorizedClients</key>\n"                                                           \
    "\t<array>\n"                                                                                  \
    "\t\t<string>identifier &quot;com.zento.screenshot&quot; and anchor trusted and "              \
    "certificate leaf[subject.OU] = &quot;Q2W8RX4N6T&quot;</string>\n"                             \
    "\t</array>\n"                                                                                 \
    "</dict>\n"                                                                                    \
    "</plist>\n"

// The label and the service name here repeat the bundle identifier and the last part of the
// program path in the list above, so a rename has to touch all four places. The program path
// itself stands only in the information list.
#define ZS_LAUNCHD_PLIST                                                                           \
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"                                                 \
    "<plist version=\"1.0\">\n"                                                                    \
    "<dict>\n"                                                                                     \
    "\t<key>Label</key>\n"                                                                         \
    "\t<string>com.zento.screenshot.helpertool</string>\n"                                         \
    "\t<key>MachServices</key>\n"                                                                  \
    "\t<dict>\n"                                                                                   \
    "\t\t<key>com.zento.screenshot.helpertool</key>\n"                                             \
    "\t\t<true/>\n"                                                                                \
    "\t</dict>\n"                                                                                  \
    "</dict>\n"                                                                                    \
    "</plist>\n"

extern "C" {
// A reader of the executable finds the text by this section name, so renaming the section breaks
// that lookup. The used attribute makes the compiler emit the array even where it sees no
// reference to it. The section also holds the literal's closing null byte.
__attribute__((section(".zento_info_plist"), used)) const char zsHelperInfoPlist[] = ZS_INFO_PLIST;
__attribute__((section(".zento_launchd_plist"), used)) const char zsHelperLaunchdPlist[] =
    ZS_LAUNCHD_PLIST;
}

namespace zs::HelperInfo {

// The view points into static storage and stays valid as long as the program runs.
std::string_view embeddedInfoPlist() {
    // sizeof counts the closing null, which is not part of the XML: for "abc" it gives 4 and the
    // view gets 3. This works only while the variable is an array; for a pointer, sizeof would
    // give the pointer's size.
    return {zsHelperInfoPlist, sizeof zsHelperInfoPlist - 1};
}

// Built like the view above, so its length is one byte less than the array placed in the section.
std::string_view embeddedLaunchdPlist() {
    return {zsHelperLaunchdPlist, sizeof zsHelperLaunchdPlist - 1};
}

} // namespace zs::HelperInfo
