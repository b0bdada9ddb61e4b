// Building a caller's records from an operation's plain outputs, on the calling side:
// lists with a count word, fixed text fields, 8-byte names, big-endian SCSI numbers.
#pragma once

#include "lib/core/address.h"
#include "lib/core/host.h"
#include "lib/core/ops.h"
#include "mgmt/mx_core.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace mx {

// Fills a caller's list: a 32-bit count word at its start (the room on entry, the number
// of records on return) and the records `header` bytes on. When the items do not fit, the
// count word holds the number needed and nothing else is written
// (MX_ERR_BUFFER_TOO_SMALL). `fill(item, record)` builds one zeroed record.
template <class Record, class Fill>
int fillCountedList(void* list, size_t header, const json& items, Fill&& fill)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    if (!items.is_array() || items.size() > 0xFFFFFFFFu)
        return MX_ERR_MODEL;
    uint8_t* base = static_cast<uint8_t*>(list);
    uint32_t room = 0;
    std::memcpy(&room, base, sizeof room);
    uint32_t n = static_cast<uint32_t>(items.size());
    std::memcpy(base, &n, sizeof n);
    if (n > room)
        return MX_ERR_BUFFER_TOO_SMALL;
    for (uint32_t i = 0; i < n; ++i) {
        Record r;
        std::memset(&r, 0, sizeof r);
        fill(items[i], r);
        std::memcpy(base + header + size_t(i) * sizeof(Record), &r, sizeof r);
    }
    return MX_OK;
}

// Copies text into a fixed field: at most size-1 characters, always terminated.
inline void copyTextField(char* field, size_t size, const std::string& text)
{
    if (size == 0)
        return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}


// A number of an output object: 0 when absent; an answer holding anything but an
// integer there is refused as wrongly shaped (BadAnswer).
inline uint64_t outNumber(const json& out, const char* key)
{
    auto it = asObject(out).find(key);
    if (it == out.end())
        return 0;
    if (it->is_number_unsigned())
        return it->get<uint64_t>();
    if (it->is_number_integer())
        return static_cast<uint64_t>(it->get<int64_t>());
    throw BadAnswer(std::string("\"") + key + "\" is not an integer");
}

// An 8-byte name of an output object into a field (zeros when absent).
inline void outName(const json& out, const char* key, uint8_t* field)
{
    MX_WWN name{};
    parseAddrText(outTextOr(out, key, std::string()), name);
    std::memcpy(field, name.wwn, 8);
}

// Big-endian numbers of SCSI data.
inline void putBE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void putBE64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

}  // namespace mx
