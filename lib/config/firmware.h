// Firmware images of the emulated adapters. An image is a header of kImageHeaderSize
// bytes, then the body; numbers are little-endian:
//
//   0    "VZFW"                 magic
//   4    u16  format            1
//   6    u16  header size       128
//   8    u32  body length       at most kMaxImageSize - 128
//   12   u32  body checksum     CRC-32 of the body
//   16   char[64] models        the adapter models it fits, separated by commas, NUL-padded
//   80   char[32] version       the firmware version it carries, NUL-padded
//   112  u32  flags             bit 0: signed
//   116  u32  signature         CRC-32, seeded with kSignatureSeed, of bytes 0-115 and the
//                               body: what an adapter that takes signed firmware only checks
//   120  8 bytes reserved, zero
//
// The library reads images and checks them; it never runs anything in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mx::config::fw {

inline constexpr size_t kImageHeaderSize = 128;
inline constexpr size_t kMaxImageSize = 256 * 1024;
inline constexpr uint32_t kSignatureSeed = 0x5A3C96E1u;
inline constexpr uint32_t kFlagSigned = 0x1u;

// Statuses of image checks.
enum {
    kNotAnImage = 260,        // no image of this format
    kTruncated = 261,         // shorter than its header says
    kChecksum = 262,          // the body does not match its checksum
    kWrongModel = 263,        // not made for this adapter's model
    kTooLarge = 264,          // larger than any image
    kBadSignature = 203,      // signed, but the signature does not match
    kNoSignature = 209,       // the adapter takes signed images only
    kRebootToActivate = 247   // loaded; active after the next reboot
};

struct ImageInfo {
    std::vector<std::string> models;
    std::string version;
    bool isSigned = false;
    bool signatureMatches = false;
};

uint32_t crc32(std::span<const uint8_t> bytes, uint32_t seed = 0);

// A valid image for these models (comma-separated) and version, with `body`.
std::vector<uint8_t> makeImage(const std::string& models, const std::string& version,
                               std::span<const uint8_t> body, bool isSigned = true);

// 0 when the bytes are a whole, intact image; else kNotAnImage, kTruncated, kChecksum or
// kTooLarge.
int checkImage(std::span<const uint8_t> bytes, ImageInfo& info);

}  // namespace mx::config::fw
