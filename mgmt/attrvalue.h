// Attribute blocks and their values as the program reads them. A block is an opaque
// buffer the library fills; single values are taken out of it with
// MX_GetAttributeValue, which is called here only: a value has a per-value status and,
// when the status is 0, either bytes (with their length) or nothing.
#pragma once

#include "mgmt/mxapi.h"
#include "mgmt/mxutil.h"
#include "mgmt/replybuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace kestro {

struct AttrValue {
    const uint8_t* data = nullptr;
    uint16_t length = 0;
    int32_t status = 0;

    // The library reported a status for this value (6: not reported).
    bool failed() const { return status != 0; }
    // Status 0 and a value (a value may be present but empty: length 0).
    bool present() const { return status == 0 && data != nullptr; }

    // A 32-bit number; a value of another length counts as 0.
    uint32_t u32() const
    {
        uint32_t n = 0;
        if (data && length == 4)
            std::memcpy(&n, data, 4);
        return n;
    }
    // A 64-bit number; a value of another length counts as 0.
    uint64_t u64() const
    {
        uint64_t n = 0;
        if (data && length == 8)
            std::memcpy(&n, data, 8);
        return n;
    }
    // The first four bytes as a 32-bit number, for readers that take any value of at
    // least four bytes. False (and `n` untouched) when there are fewer.
    bool leadingU32(uint32_t& n) const
    {
        if (!data || length < 4)
            return false;
        std::memcpy(&n, data, 4);
        return true;
    }
    // The first byte, or -1 when the value is empty.
    int firstByte() const { return data && length > 0 ? data[0] : -1; }
    // The text up to its terminating NUL, never past the value's end, as it may be
    // printed: control characters escaped (printableText), since a value may come from
    // another host.
    std::string text() const { return printableText(rawText()); }
    // The same bytes unescaped.
    std::string rawText() const
    {
        if (!data)
            return {};
        const char* s = reinterpret_cast<const char*>(data);
        return std::string(s, strnlen(s, length));
    }
    // Copies the text (up to its NUL, at most `max` characters, no terminator added) into
    // a fixed field. False when the value is not present.
    bool copyText(char* field, size_t max) const
    {
        if (!present())
            return false;
        std::memcpy(field, data, std::min(strnlen(reinterpret_cast<const char*>(data), length), max));
        return true;
    }
    // Copies the value's bytes, at most `size`, into a field. False when not present.
    bool copyBytes(uint8_t* field, size_t size) const
    {
        if (!present())
            return false;
        std::memcpy(field, data, std::min<size_t>(length, size));
        return true;
    }
};

// One value of a block filled by the library.
inline AttrValue getAttr(const void* block, uint16_t id)
{
    AttrValue v;
    v.data = static_cast<const uint8_t*>(MX_GetAttributeValue(block, id, &v.length, &v.status));
    if (v.status != 0)
        v.data = nullptr;
    return v;
}

// One row of a report's table: an attribute and the label it is printed with, in print
// order. A table ends with a row whose id is 0.
struct AttrRow {
    uint16_t id;
    const char* label;
};

// An attribute block of one kind: which call fills it and the size of its buffer.
struct BlockKind {
    uint32_t size;
    MX_STATUS (*fill)(const MX_WWN& proxy, const MX_WWN& address, void* buffer, uint32_t* size);
    bool usesProxy;  // false: reached without a proxy address (the second attribute spaces)
};

extern const BlockKind kHbaAttributes;        // MX_GetHBAAttributes
extern const BlockKind kHbaAttributes2;       // MX_GetHBAAttributes2
extern const BlockKind kPortAttributes;       // MX_GetPortAttributes
extern const BlockKind kPortAttributes2;      // MX_GetPortAttributes2
extern const BlockKind kPortStatistics;       // MX_GetPortStatistics
extern const BlockKind kPortStatistics2;      // MX_GetPortStatistics2
extern const BlockKind kServerAttributes;     // MX_GetServerAttributes
extern const BlockKind kDiscoveryAttributes;  // MX_GetDiscoveryAttributes

// The buffer of one attribute block: zeroed, owned, freed on every path. Test it after
// construction: it is empty when memory is short.
class AttrBlock {
public:
    explicit AttrBlock(const BlockKind& kind) : kind_(&kind), buffer_(allocReplyBuffer(kind.size)) {}

    explicit operator bool() const { return buffer_ != nullptr; }
    const BlockKind& kind() const { return *kind_; }
    void* data() { return buffer_.get(); }
    const void* data() const { return buffer_.get(); }

    AttrValue get(uint16_t id) const { return getAttr(buffer_.get(), id); }

private:
    const BlockKind* kind_;
    ReplyBuffer buffer_;
};

}  // namespace kestro
