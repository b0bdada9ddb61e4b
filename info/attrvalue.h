// One value of an attribute buffer, as the reports read it: a per-value status, and
// when the status is 0 either a value (with its length) or nothing.
#pragma once

#include "mgmt/mxapi.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace kestro {

struct AttrValue {
    const uint8_t* data = nullptr;
    uint16_t length = 0;
    int32_t status = 0;

    bool failed() const { return status != 0; }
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
    // The first byte, or -1 when the value is empty.
    int firstByte() const { return data && length > 0 ? data[0] : -1; }
    // The text up to its terminating NUL, never past the value's end.
    std::string text() const
    {
        if (!data)
            return {};
        const char* s = reinterpret_cast<const char*>(data);
        return std::string(s, strnlen(s, length));
    }
};

inline AttrValue getAttr(const void* buffer, uint16_t id)
{
    AttrValue v;
    v.data = static_cast<const uint8_t*>(MX_GetAttributeValue(buffer, id, &v.length, &v.status));
    if (v.status != 0)
        v.data = nullptr;
    return v;
}

}  // namespace kestro
