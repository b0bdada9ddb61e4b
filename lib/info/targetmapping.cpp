// The FCP targets a port sees (MX_GetFcpTargetMapping), from the port's "targets" in the
// model: [{"wwpn", "wwnn", "fcid", "scsiBus", "scsiTarget", "osDeviceName"}, ...]. An
// entry of the mapping (MX_TARGET_MAPPING_ENTRY bytes): OS device name (256 bytes), SCSI
// bus and target numbers (at 256 and 260), FC ID (272), node name (276), port name (284).
#include "lib/core/attrs.h"
#include "lib/info/info_ops.h"
#include "mgmt/mx_info.h"

#include <algorithm>
#include <cstring>

namespace mx::info {

// Ports without "wwpn" give MX_ERR_NOT_SUPPORTED. Non-object entries in "targets" are skipped.
// Each kept entry gets all six keys, with strings defaulting to empty and fcid, scsiBus and
// scsiTarget to 0xFFFFFFFE, so MX_GetFcpTargetMapping can read every key.
int getFcpTargetMapping(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (!ref.port->contains("wwpn"))
        return MX_ERR_NOT_SUPPORTED;
    json targets = json::array();
    for (const json& t : arrayAt(*ref.port, "targets")) {
        if (!t.is_object())
            continue;
        json entry = json::object();
        for (const char* key : {"wwpn", "wwnn", "osDeviceName"})
            entry[key] = t.value(key, std::string());
        for (const char* key : {"fcid", "scsiBus", "scsiTarget"}) {
            uint64_t n = 0xFFFFFFFEu;  // not available
            if (auto it = t.find(key); it != t.end())
                jsonNumber(*it, n);
            entry[key] = n;
        }
        targets.push_back(std::move(entry));
    }
    out["targets"] = std::move(targets);
    return MX_OK;
}

}  // namespace mx::info

namespace {

// Truncates to 32 bits and stores in host byte order. memcpy allows the write at any offset in the
// caller's byte buffer, whatever its alignment.
void putU32(uint8_t* p, uint64_t v)
{
    uint32_t n = static_cast<uint32_t>(v);
    std::memcpy(p, &n, 4);
}

// A missing or unparsable name is written as eight 0xFF bytes, not zeros.
void putName(uint8_t* p, const mx::json& entry, const char* key)
{
    MX_WWN name{};
    if (mx::parseAddrText(entry.value(key, std::string()), name))
        std::memcpy(p, name.wwn, 8);
    else
        std::memset(p, 0xFF, 8);  // not available
}

}  // namespace

// The buffer starts with a 4-byte count. On entry it holds how many entries fit. Once the
// operation succeeds, it is overwritten with the number of targets even when the call then returns
// MX_ERR_BUFFER_TOO_SMALL, so the caller learns the size it needs.
extern "C" MX_STATUS MX_GetFcpTargetMapping(MX_WWN proxy, MX_WWN address, void* buffer)
{
    if (!buffer)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::info::op("GetFcpTargetMapping"), &proxy,
                              mx::json{{"adapter", mx::addrText(address)}}, out);
        if (status != MX_OK)
            return status;
        const mx::json& targets = mx::arrayAt(out, "targets");
        auto* bytes = static_cast<uint8_t*>(buffer);
        uint32_t room = 0;
        std::memcpy(&room, bytes, 4);
        uint32_t count = static_cast<uint32_t>(targets.size());
        std::memcpy(bytes, &count, 4);
        if (count > room)
            return MX_ERR_BUFFER_TOO_SMALL;
        for (uint32_t i = 0; i < count; ++i) {
            const mx::json& t = targets[i];
            uint8_t* e = bytes + MX_TARGET_MAPPING_HEADER + size_t(i) * MX_TARGET_MAPPING_ENTRY;
            // Zeroing the entry keeps the device name NUL-terminated, since at most 255 bytes go
            // into 256. It also clears unwritten gaps such as bytes 264 to 271.
            std::memset(e, 0, MX_TARGET_MAPPING_ENTRY);
            std::string name = t.value("osDeviceName", std::string());
            std::memcpy(e, name.data(), std::min<size_t>(name.size(), 255));
            // The 0xFFFFFFFE fallback applies only if a key is absent, since getFcpTargetMapping
            // fills all three.
            putU32(e + 256, t.value("scsiBus", 0xFFFFFFFEull));
            putU32(e + 260, t.value("scsiTarget", 0xFFFFFFFEull));
            putU32(e + 272, t.value("fcid", 0xFFFFFFFEull));
            putName(e + 276, t, "wwnn");
            putName(e + 284, t, "wwpn");
        }
        return MX_OK;
    });
}
