// The agent protocol: one request, one answer, each a frame of a 4-byte big-endian
// length followed by that many bytes of JSON text.
//   request: {"op": "<operation name>", "in": {...plain inputs...}}
//   answer:  {"status": N, "out": {...plain outputs...}}
// Both sides refuse frames above kMaxMessage bytes and JSON nested deeper than
// kMaxNesting, so no peer can make the other allocate or recurse without bound.
#pragma once

#include "lib/core/host.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mx::remote {

constexpr uint16_t kDefaultPort = 23333;
constexpr uint32_t kMaxMessage = 1u << 20;
constexpr int kMaxNesting = 64;

inline void putLength(uint8_t* b, uint32_t n)
{
    b[0] = static_cast<uint8_t>(n >> 24);
    b[1] = static_cast<uint8_t>(n >> 16);
    b[2] = static_cast<uint8_t>(n >> 8);
    b[3] = static_cast<uint8_t>(n);
}

inline uint32_t getLength(const uint8_t* b)
{
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// True when no array or object in the JSON text is nested deeper than maxDepth.
bool nestingWithin(std::string_view text, int maxDepth);
// Parses a message: a JSON object within the nesting limit, else nullopt. Never throws.
std::optional<json> parseMessage(std::string_view text);
// JSON text of a message; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dumpMessage(const json& message);

}  // namespace mx::remote
