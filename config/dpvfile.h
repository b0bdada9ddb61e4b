// Driver parameter value files (.dpv) and the small checks the driver-parameter commands
// share. Everything here is pure (no library calls), except writeNewFile.
//
// A .dpv image is text in a 4096-byte block: "DPV" at 0, the driver token at 4, the driver
// version at 20, the parameter count ("%02d") at 56 and from 64 the parameters
// "name=value,...,name=value\n". The file holds the image up to its final newline.
#pragma once

#include "mgmt/mx_config.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro::config::dpv {

constexpr size_t kImageSize = 4096;        // the block a file is built in and read into
constexpr size_t kTokenOffset = 4;
constexpr size_t kVersionOffset = 20;
constexpr size_t kCountOffset = 56;
constexpr size_t kParamsOffset = 64;
constexpr int kMaxParams = 64;
constexpr size_t kMinFileSize = 65;        // header and at least one character

// Token naming the driver a file was saved for, by driver type. `version` is the version
// text of the image (driverVersionText), `driverName` HBA attribute 525.
const char* driverToken(uint32_t driverType, const std::string& version, const std::string& driverName);
// The version written into an image from HBA attribute 533: for driver types 4, 5, 7 and 8
// the text up to the first ';', for the others the text after the first '-' (all of it
// when there is none).
std::string driverVersionText(uint32_t driverType, const std::string& attribute);
// Whether a file's driver token fits the driver type; `driverName` (HBA attribute 525) is
// needed for driver type 6 only.
bool driverTokenMatches(uint32_t driverType, const std::string& token, const std::string& driverName);

// Builds the image of `count` parameters (name and current value) into `image`
// (kImageSize bytes). Returns false, leaving the image unusable, when an item cannot be
// placed: a name that is empty, unterminated or holds a separator, or text that would
// not fit below kImageSize. `length` is the number of bytes the file holds.
bool buildImage(char* image, const std::string& token, const std::string& version, const MX_DRIVER_PARAM* params,
                uint32_t count, size_t& length);

// Reading an image of `length` bytes (length < kImageSize, the block zeroed past it).
std::string readToken(const char* image);                  // "%15s" at offset 4; empty when none
bool readCount(const char* image, int& count);             // "%d" at offset 56
// Splits `count` items from offset 64, each ending at a comma, a NUL or the end of the
// data (separators are replaced by NUL, line ends dropped). Returns -1 when all were
// found, else the index of the first item that is missing or empty.
int splitItems(char* image, size_t length, int count, std::vector<std::string>& items);

// Link speed as typed: shorter than 5 characters and "0", "0x0", a non-zero decimal
// number without a leading 0 or a non-zero hex number after 0x/0X.
bool linkSpeedTextValid(const char* text);
uint32_t linkSpeedValue(const char* text);                  // of a valid text
// Whether a port whose supported-speed mask (port attribute 778) is `mask` runs at
// `speed` Gb/s; 0 (automatic) always does.
bool linkSpeedSupported(uint32_t speed, uint32_t mask);

// Creates `path` (never an existing file or a link someone placed there) holding `size`
// bytes: the bytes are written completely first and the file appears under its name only
// then, so that a failed or killed write leaves no file (nor a temporary one) behind.
// NotCreated: the name exists or the folder cannot take a file; Short: the bytes could
// not all be written (`written` tells how far it got).
enum class WriteResult { Written, NotCreated, Short };
WriteResult writeNewFile(const char* path, const void* data, size_t size, size_t& written);

}  // namespace kestro::config::dpv
