// The iSCSI list layout of the library's calls (MX_ISCSI_LIST_HEADER, then entries),
// filled from the entries of an operation's answer.
#pragma once

#include "lib/core/model.h"
#include "mgmt/mx_iscsi.h"

#include <cstdint>
#include <cstring>

namespace mx::iscsi {

// The count word gets the number of entries, and when it is above the room the entries are
// left untouched and the status says the room was too small. `fill(entry, answer)` fills
// one zeroed entry.
template <class Entry, class Fill>
int fillList(void* list, const json& entries, Fill fill)
{
    if (!entries.is_array())
        return MX_ERR_MODEL;
    auto* base = static_cast<uint8_t*>(list);
    uint32_t room;
    std::memcpy(&room, base, sizeof room);
    uint32_t count = static_cast<uint32_t>(entries.size());
    uint32_t zero = 0;
    std::memcpy(base, &count, sizeof count);
    std::memcpy(base + 4, &zero, sizeof zero);
    if (count > room)
        return MX_ERR_BUFFER_TOO_SMALL;
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        std::memset(&e, 0, sizeof e);
        fill(e, entries[i]);
        std::memcpy(base + MX_ISCSI_LIST_HEADER + i * sizeof(Entry), &e, sizeof e);
    }
    return MX_OK;
}

}  // namespace mx::iscsi
