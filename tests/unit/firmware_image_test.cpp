// Firmware images: what the checker accepts and how it names each damage.
#include "lib/config/firmware.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace mx::config::fw;

namespace {

// Fills n bytes with i*7+3 cut to 8 bits, so i = 37 gives 262, stored as 6. The body is
// predictable without being constant.
std::vector<uint8_t> body(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

}  // namespace

TEST(FirmwareImage, AValidImageReadsBackItsModelsVersionAndSignature)
{
    ImageInfo info;
    // Model names go in as one comma-separated string and come back split, in the same order.
    std::vector<uint8_t> image = makeImage("VZ-FC32-2P,VZ-FC32-1P", "12.8.400.0", body(1000));
    ASSERT_EQ(checkImage(image, info), 0);
    EXPECT_EQ(info.models, (std::vector<std::string>{"VZ-FC32-2P", "VZ-FC32-1P"}));
    EXPECT_EQ(info.version, "12.8.400.0");
    EXPECT_TRUE(info.isSigned);
    EXPECT_TRUE(info.signatureMatches);

    // A fourth argument of false builds an unsigned image, which still checks as 0 with both
    // signature flags false.
    ASSERT_EQ(checkImage(makeImage("VZ-FC32-2P", "1.0", body(10), false), info), 0);
    EXPECT_FALSE(info.isSigned);
    EXPECT_FALSE(info.signatureMatches);
}

TEST(FirmwareImage, EveryDamageIsRefusedWithItsStatus)
{
    const std::vector<uint8_t> good = makeImage("VZ-FC32-2P", "12.8.400.0", body(500));
    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
        int status;
    };
    // Each damage is applied to a fresh copy of good. A file one byte short is truncated, but one
    // byte too long is not an image at all.
    const Damage damages[] = {
        {"empty file", [](auto& b) { b.clear(); }, kNotAnImage},
        // A file read empty leaves no buffer at all: nothing is compared with it.
        {"empty file without a buffer", [](auto& b) { std::vector<uint8_t>().swap(b); }, kNotAnImage},
        {"other magic", [](auto& b) { b[0] = 'X'; }, kNotAnImage},
        {"other format", [](auto& b) { b[4] = 2; }, kNotAnImage},
        {"header cut", [](auto& b) { b.resize(100); }, kTruncated},
        {"body cut by one byte", [](auto& b) { b.pop_back(); }, kTruncated},
        {"bytes after the body", [](auto& b) { b.push_back(0); }, kNotAnImage},
        {"body byte changed", [](auto& b) { b[kImageHeaderSize + 17] ^= 0x40; }, kChecksum},
        {"length beyond any image", [](auto& b) { b[10] = 0x7f; }, kTooLarge},
        {"file beyond any image", [](auto& b) { b.resize(kMaxImageSize + 1); }, kTooLarge},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> image = good;
        d.apply(image);
        ImageInfo info;
        // d.what is streamed so that a failing row names its damage.
        EXPECT_EQ(checkImage(image, info), d.status) << d.what;
    }
}

TEST(FirmwareImage, AChangedHeaderBreaksTheSignatureNotTheChecksum)
{
    std::vector<uint8_t> image = makeImage("VZ-FC32-2P", "12.8.400.0", body(64));
    image[80] = '9';  // the version text
    ImageInfo info;
    ASSERT_EQ(checkImage(image, info), 0);
    EXPECT_EQ(info.version, "92.8.400.0");
    EXPECT_TRUE(info.isSigned);
    EXPECT_FALSE(info.signatureMatches);
}
