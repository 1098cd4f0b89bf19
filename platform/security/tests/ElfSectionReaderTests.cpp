/*
 * Checks reading of ELF sections, first from real paths such as the running test binary, then from
 * a small in-memory image with one part damaged at a time. The last test feeds randomly damaged
 * bytes to the frame decoder, the message reader and the section reader for fixed spans of time.
 * What those calls return for damaged bytes is mostly not compared with anything, so the run
 * passes by surviving and by decoding at least one frame.
 */
#include "ElfSectionReader.h"
#include "Ipc.h"
#include "TinyElf.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <elf.h>
#include <gtest/gtest.h>
#include <random>

// A section of our own in the test program, read back through the reader.
extern "C" __attribute__((section(".zento_test_plist"), used)) const char zsTestSection[] =
    "<plist version=\"1.0\"><string>test</string></plist>";

namespace zs {
namespace {

using testing::TinyElf;
using testing::tinyElf;

TEST(ElfSectionReader, ReadsANamedSection) {
    std::string error;
    const auto text = ElfSectionReader::read("/proc/self/exe", ".zento_test_plist", &error);
    ASSERT_TRUE(text) << error;
    // The section also holds the array's terminating NUL, which the returned text must not
    // contain.
    EXPECT_EQ(*text, "<plist version=\"1.0\"><string>test</string></plist>");
    EXPECT_FALSE(ElfSectionReader::read("/proc/self/exe", ElfSectionReader::infoPlistSection));
    EXPECT_FALSE(ElfSectionReader::read("/nonexistent/file", ".text"));
    // This path exists but is a directory, so it tests a different failure from the missing file
    // above.
    EXPECT_FALSE(ElfSectionReader::read("/proc/self", ".text"));
}

TEST(ElfSectionReader, DamagedImagesAreRefused) {
    // The explicit length 10 keeps both trailing NULs in the section: 8 characters of text plus 2
    // of padding. The read below must return just the 8.
    const TinyElf elf = tinyElf(".zento_info_plist", std::string("<plist/>\0\0", 10));
    EXPECT_EQ(ElfSectionReader::readFromBytes(elf.image, ".zento_info_plist"), "<plist/>");
    EXPECT_FALSE(ElfSectionReader::readFromBytes(elf.image, ".zento_launchd_plist"));
    const std::string& image = elf.image;
    // Overwrites bytes in place without changing the length, so the other offsets in the image
    // stay valid and each row has a single defect.
    auto patched = [&](std::size_t offset, std::string bytes) {
        std::string copy = image;
        copy.replace(offset, bytes.size(), bytes);
        return copy;
    };
    const std::size_t sizeField = elf.contentHeader + offsetof(Elf64_Shdr, sh_size);
    const std::size_t offsetField = elf.contentHeader + offsetof(Elf64_Shdr, sh_offset);
    // In the notElf row the literal is split after \x7f because a hex escape would otherwise
    // swallow the E as another digit. The size row writes little-endian 00 10 00 00, which is 4096
    // bytes for a section that holds 10.
    const struct {
        const char* name;
        std::string image;
    } rows[] = {
        {"empty", ""},
        {"headerOnly", image.substr(0, 40)},
        {"notElf", patched(0, "\x7f"
                              "ELG")},
        {"bigEndian", patched(EI_DATA, "\x02")},
        {"unknownClass", patched(EI_CLASS, "\x07")},
        {"sectionTableBeyondEnd", patched(offsetof(Elf64_Ehdr, e_shoff),
                                          std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8))},
        {"truncatedTable", image.substr(0, image.size() - 10)},
        {"namesIndexOutOfRange",
         patched(offsetof(Elf64_Ehdr, e_shstrndx), std::string("\xff\xff", 2))},
        {"sectionSizeBeyondEnd", patched(sizeField, std::string("\x00\x10\x00\x00", 4))},
        {"sectionOffsetOverflows",
         patched(offsetField, std::string("\xf0\xff\xff\xff\xff\xff\xff\xff", 8))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        EXPECT_FALSE(ElfSectionReader::readFromBytes(row.image, ".zento_info_plist", &error));
        EXPECT_FALSE(error.empty());
    }
    // One byte above the limit, in an otherwise well-formed image, so the size alone causes the
    // refusal.
    const TinyElf huge =
        tinyElf(".zento_info_plist", std::string(ElfSectionReader::maxSectionSize + 1, 'x'));
    EXPECT_FALSE(ElfSectionReader::readFromBytes(huge.image, ".zento_info_plist"));
}

// Bounded random-input runs over the frame decoder and the message reader (which see every
// byte a peer sends) and over the section reader.
TEST(SecurityFuzz, FrameDecoderAndSectionReaderSurviveArbitraryBytes) {
    // The fixed seed repeats the same sequence of inputs, but the clock decides how far along it a
    // run gets.
    std::mt19937_64 rng(3);
    // The three values fit the type list passed to ipcValuesMatch below, so a frame that comes
    // through intact also exercises the matching path.
    const std::string good = *encodeIpcFrame({{"kind", "call"},
                                              {"id", 1},
                                              {"selector", "getVersionWithReply:"},
                                              {"signature", "v@:@?<v@?@\"NSString\">"},
                                              {"values", {"a", 1, nullptr}}});
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    long frames = 0;
    while (std::chrono::steady_clock::now() < end) {
        // With two frames in a row, damage to the second still lets the first decode, and damage
        // to the first tests what follows it.
        std::string bytes = good + good;
        for (int i = 0, n = 1 + static_cast<int>(rng() % 6); i < n; ++i) {
            const std::size_t pos = rng() % bytes.size();
            // About one edit in three inserts a byte, which shifts the rest so that the length
            // prefix no longer fits its body. The others replace a byte in place.
            if (rng() % 3 == 0)
                bytes.insert(pos, 1, static_cast<char>(rng()));
            else
                bytes[pos] = static_cast<char>(rng());
        }
        IpcFrameDecoder decoder;
        for (std::size_t pos = 0; pos < bytes.size();) {
            // Pieces of 1 to 40 bytes split frames at arbitrary points. The last chunk may reach
            // past the end, so the append is clamped with std::min.
            const std::size_t chunk = 1 + rng() % 40;
            decoder.append(bytes.data() + pos, std::min(chunk, bytes.size() - pos));
            pos += chunk;
            nlohmann::json object;
            IpcFrameDecoder::Status status;
            // One append can complete more than one frame, so the decoder is drained before more
            // bytes go in.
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
    // Guards against an empty run in which nothing got as far as the message reader.
    EXPECT_GT(frames, 0);

    const std::string image = tinyElf(".zento_info_plist", "<plist/>").image;
    const auto elfEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < elfEnd) {
        std::string copy = image;
        for (int i = 0; i < 16; ++i)
            copy[rng() % copy.size()] = static_cast<char>(rng());
        ElfSectionReader::readFromBytes(copy, ".zento_info_plist");
    }
}

} // namespace
} // namespace zs
