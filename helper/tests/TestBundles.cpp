/*
 * Builds the bundles and zip packages that tests install, and offers small helpers for reading and
 * hashing files. The steps build on each other through the disk: makeAppBundle writes the tree,
 * signBundle signs it in place, entriesOf reads it back with its modes, and writeZip stores those
 * entries. A change made to the bundle after entriesOf has run therefore does not reach the
 * package.
 */
#include "TestBundles.h"

#include "HelperInfo.h"
#include "Hex.h"

#include <fstream>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <zip.h>

namespace zs::testing {

namespace fs = std::filesystem;

std::string devSigningKey() {
    const std::string path = ZS_DEV_SIGNING_KEY;
    // An empty result can also mean that the file could not be opened, since readFile reports no
    // error.
    return path.empty() ? std::string() : readFile(path);
}

CodeRequirement packageSigners() {
    CodeRequirement signers = HelperInfo::clientRequirement();
    signers.identifier.clear();
    return signers;
}

// Identifier and version go into the XML unescaped, so they must not contain characters such as <
// or &.
fs::path makeAppBundle(const fs::path& folder, const std::string& version,
                       std::string_view identifier, const fs::path& executable) {
    const fs::path bundle = folder / "Zento Screenshot.app";
    const fs::path exe = bundle / "Contents/MacOS/Zento Screenshot";
    fs::create_directories(exe.parent_path());
    fs::create_directories(bundle / "Contents/Resources");
    if (executable.empty())
        std::ofstream(exe) << "#!/bin/sh\n";
    else
        fs::copy_file(executable, exe, fs::copy_options::overwrite_existing);
    // A newly written file has no execute bit, so it is set here for both kinds of executable.
    fs::permissions(exe, fs::perms(0755));
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleIdentifier</key><string>" << identifier << "</string>"
        << "<key>CFBundleVersion</key><string>" << version << "</string></dict></plist>\n";
    std::ofstream(bundle / "Contents/Resources/version.txt") << version;
    // Folder modes are set explicitly so that they do not depend on the umask of the test run. The
    // iterator does not yield its starting folder, which is why that one follows separately.
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it)
        if (it->is_directory())
            fs::permissions(it->path(), fs::perms(0755));
    fs::permissions(folder, fs::perms(0755));
    return bundle;
}

void signBundle(const fs::path& bundle, const std::string& key, std::string_view identifier,
                std::string_view team) {
    std::string error;
    // A failed ASSERT leaves only this function; the calling test carries on unless it checks for
    // fatal failures.
    ASSERT_TRUE(CodeSignature::sign(bundle, identifier, team, key, &error)) << error;
}

std::vector<ZipEntry> entriesOf(const fs::path& folder, const std::string& prefix) {
    std::vector<ZipEntry> entries;
    // The iterator skips the top folder, so it is added by hand with a fixed mode: a directory
    // with 0755. Folder names end in a slash, as zip expects, and each comes before its contents.
    entries.push_back({prefix + "/", "", 040755});
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = prefix + "/" + fs::relative(it->path(), folder).string();
        struct stat info {};
        ::lstat(it->path().c_str(), &info);
        if (it->is_directory())
            entries.push_back({name + "/", "", info.st_mode});
        else
            entries.push_back({name, readFile(it->path()), info.st_mode});
    }
    return entries;
}

void writeZip(const fs::path& file, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(archive);
    for (const ZipEntry& entry : entries) {
        zip_int64_t index = -1;
        // The mode decides the kind, not the name. A repeated file name replaces the earlier
        // entry, while a repeated folder fails the assertion below.
        if (S_ISDIR(entry.mode)) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
            // the entries must stay alive and unchanged until then.
            zip_source_t* source =
                zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), source,
                                 ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        }
        ASSERT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
        // Stored, not deflated: the tests' packages need no compression, only speed.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        // Unix modes live in the upper 16 bits of the external attributes: 0100644 is 0x81A4 and
        // is stored as 0x81A40000.
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                         ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(entry.mode) << 16);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Reads bytes unchanged; a file that cannot be opened gives an empty string.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

namespace {
std::string digestHex(std::string_view bytes, const EVP_MD* md) {
    // Sized for the largest digest; length then says how much was filled, 16 bytes for MD5 and 32
    // for SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr);
    return hexEncode(digest, length);
}
} // namespace

std::string sha256Hex(std::string_view bytes) {
    return digestHex(bytes, EVP_sha256());
}

std::string md5Hex(std::string_view bytes) {
    return digestHex(bytes, EVP_md5());
}

} // namespace zs::testing
