#include "ElfSectionReader.h"
#include "Ipc.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

// A section of our own in the test program, read back through the reader.
extern "C" __attribute__((section(".zento_test_plist"), used)) const char zsTestSection[] =
    "<plist version=\"1.0\"><string>test</string></plist>";

namespace zs {
namespace {

std::string selfImage() {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(ElfSectionReader, ReadsANamedSection) {
    std::string error;
    const auto text = ElfSectionReader::read("/proc/self/exe", ".zento_test_plist", &error);
    ASSERT_TRUE(text) << error;
    EXPECT_EQ(*text, "<plist version=\"1.0\"><string>test</string></plist>");
    EXPECT_FALSE(ElfSectionReader::read("/proc/self/exe", ElfSectionReader::infoPlistSection));
    EXPECT_FALSE(ElfSectionReader::read("/nonexistent/file", ".text"));
    EXPECT_FALSE(ElfSectionReader::read("/proc/self", ".text"));
}

TEST(ElfSectionReader, DamagedImagesAreRefused) {
    const std::string image = selfImage();
    ASSERT_GT(image.size(), 64u);
    ASSERT_TRUE(ElfSectionReader::readFromBytes(image, ".zento_test_plist"));
    auto patched = [&](std::size_t offset, std::string bytes) {
        std::string copy = image;
        copy.replace(offset, bytes.size(), bytes);
        return copy;
    };
    const struct {
        const char* name;
        std::string image;
    } rows[] = {
        {"empty", ""},
        {"headerOnly", image.substr(0, 40)},
        {"notElf", patched(0, "\x7f"
                              "ELG")},
        {"bigEndian", patched(5, "\x02")},
        {"unknownClass", patched(4, "\x07")},
        {"sectionTableBeyondEnd",
         patched(0x28, std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8))},
        {"truncatedTable", image.substr(0, image.size() - 100)},
        {"namesIndexOutOfRange", patched(0x3e, std::string("\xff\xff", 2))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        EXPECT_FALSE(ElfSectionReader::readFromBytes(row.image, ".zento_test_plist", &error));
        EXPECT_FALSE(error.empty());
    }
}

// Bounded random-input runs over the frame decoder and the message reader (which see every
// byte a peer sends) and over the section reader.
TEST(SecurityFuzz, FrameDecoderAndSectionReaderSurviveArbitraryBytes) {
    std::mt19937_64 rng(3);
    const std::string good = *encodeIpcFrame({{"kind", "call"},
                                              {"id", 1},
                                              {"selector", "getVersionWithReply:"},
                                              {"signature", "v@:@?<v@?@\"NSString\">"},
                                              {"values", {"a", 1, nullptr}}});
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    long frames = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::string bytes = good + good;
        for (int i = 0, n = 1 + static_cast<int>(rng() % 6); i < n; ++i) {
            const std::size_t pos = rng() % bytes.size();
            if (rng() % 3 == 0)
                bytes.insert(pos, 1, static_cast<char>(rng()));
            else
                bytes[pos] = static_cast<char>(rng());
        }
        IpcFrameDecoder decoder;
        for (std::size_t pos = 0; pos < bytes.size();) {
            const std::size_t chunk = 1 + rng() % 40;
            decoder.append(bytes.data() + pos, std::min(chunk, bytes.size() - pos));
            pos += chunk;
            nlohmann::json object;
            IpcFrameDecoder::Status status;
            while ((status = decoder.next(object)) == IpcFrameDecoder::Status::frame) {
                ++frames;
                if (auto message = IpcMessage::fromJson(object))
                    ipcValuesMatch({IpcType::string, IpcType::int32, IpcType::nullableString},
                                   message->values);
            }
            if (status == IpcFrameDecoder::Status::error)
                break;
        }
    }
    EXPECT_GT(frames, 0);

    const std::string image = selfImage().substr(0, 1 << 16);
    const auto elfEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < elfEnd) {
        std::string copy = image;
        for (int i = 0; i < 16; ++i)
            copy[rng() % 128] = static_cast<char>(rng());
        ElfSectionReader::readFromBytes(copy, ".text");
    }
}

} // namespace
} // namespace zs
