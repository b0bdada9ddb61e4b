// This host's adapter instances and the port description (AIB) of each.
#include "lib/core/attrs.h"
#include "lib/hosts/hosts_ops.h"
#include "lib/info/info_ops.h"
#include "mgmt/mx_core.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mx::hosts {

// Port-type bits by function type.
static uint32_t portTypeBits(uint64_t functionType)
{
    switch (functionType) {
    case 1: return MX_PT_NUMERIC_PORT | MX_PT_ISCSI;
    case 2: return MX_PT_NUMERIC_PORT | MX_PT_FCOE;
    case 3: return MX_PT_NUMERIC_PORT | MX_PT_NIC;
    case 6: return MX_PT_NUMERIC_PORT | MX_PT_NIC | MX_PT_ROCE;
    default: return 0;
    }
}

// Whether the port of this address is one of this host's.
int isLocalHBA(const Model& model, const json& in, json& out)
{
    // PortRef converts to true when inputPort found a model port for the input address, so "local"
    // is true exactly when the model holds that port. Hidden ports count as local here.
    out["local"] = static_cast<bool>(inputPort(model, in));
    return 0;
}

// Lists the "instance" value of each port in model order, hidden ports included, unlike
// getAllNodeAddr. Ports without an "instance" key are skipped. The value is pushed as stored, and
// MX_GetAllLocalHBAInstances converts it with a bound of 0xFFFFFFFF.
int getAllLocalHBAInstances(const Model& model, const json&, json& out)
{
    json list = json::array();
    model.forEachPort([&](const PortRef& ref) {
        if (auto it = ref.port->find("instance"); it != ref.port->end())
            list.push_back(*it);
    });
    out["instances"] = std::move(list);
    return 0;
}

// Gives the string at key, or an empty string when the key is missing or holds a non-string; for
// example, {"model": 5} gives "".
static std::string text(const json& section, const char* key)
{
    auto it = section.find(key);
    return it != section.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Starts from the fallback and lets jsonNumber read the key when it is present, so a missing key
// yields the fallback. For example, a missing "cnaPortNumber" yields 65535.
static uint64_t number(const json& section, const char* key, uint64_t fallback)
{
    uint64_t n = fallback;
    if (auto it = section.find(key); it != section.end())
        jsonNumber(*it, n);
    return n;
}

// Looks the port up by instance number, not by address. It then builds the AIB fields that
// MX_GetLocalHBAInfoV4 decodes, from the merged "hba" section, the merged "port" section and the
// host facts. A hidden instance fails with MX_ERR_INSTANCE_HIDDEN even though it exists.
int getLocalHBAInfo(const Model& model, const json& in, json& out)
{
    PortRef ref = model.findInstance(inputUint(in, "instance"));
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    const json& port = *ref.port;
    if (port.value("hidden", false))
        return MX_ERR_INSTANCE_HIDDEN;
    json hba = mergedSection(ref, "hba");
    json attrs = mergedSection(ref, "port");
    uint64_t ft = number(hba, "functionType", 0);
    out["address"] = addrText(portAddress(port));
    // A port with a "mac" key reports the adapter's "currentMac" as its node address; any other
    // port reports "nodeWwn". Both are hex text that copyBytes later decodes into the 8-byte
    // nodeWWN field.
    bool macPort = port.contains("mac");
    if (macPort)
        out["nodeAddress"] = text(hba, "currentMac");
    else
        out["nodeAddress"] = text(hba, "nodeWwn");
    out["fabricName"] = text(attrs, "fabricName");
    // The adapter type code, with the target-mode flag from the port's one source.
    uint32_t flags = static_cast<uint32_t>(number(hba, "hbaType", 0)) & ~MX_AIB_FLAG_TARGET_MODE;
    if (info::targetModePort(ref))
        flags |= MX_AIB_FLAG_TARGET_MODE;
    out["flags"] = flags;
    std::string host = text(hba, "hostName");
    out["hostName"] = host.empty() ? facts().value("hostName", std::string()) : host;
    out["manufacturer"] = text(hba, "manufacturer");
    out["model"] = text(hba, "model");
    out["serialNumber"] = text(hba, "serialNumber");
    // "NA" is reported only when the key is absent; a present but non-string value gives an empty
    // string.
    out["portNumberText"] = hba.contains("portNumberText") ? text(hba, "portNumberText") : "NA";
    // Each value is cut to 16 bits, so a missing value stays 65535 and a stored 0x10002 becomes 2.
    out["portNumber"] = number(hba, "cnaPortNumber", 65535) & 0xFFFF;
    out["pciFunction"] = number(hba, "pciFunctionNumber", 65535) & 0xFFFF;
    out["pciBusNumber"] = number(hba, "pciBusNumber", 65535) & 0xFFFF;
    // A missing "functionType" defaults to 0, which maps to no port-type bits.
    out["portTypeBits"] = portTypeBits(ft);
    out["subAdapterId"] = text(hba, "subAdapterId");
    return 0;
}

}  // namespace mx::hosts

using mx::json;

namespace {

// Text of an output into a fixed field, terminated.
void copyText(char* field, size_t size, const json& out, const char* key)
{
    // strncpy copies at most size-1 bytes and the last byte is forced to zero. A 40-character name
    // in a 32-byte field therefore keeps 31 characters. size must be at least 1.
    const std::string& s = mx::outText(out, key);
    std::strncpy(field, s.c_str(), size - 1);
    field[size - 1] = '\0';
}

// Bytes written as hex text into a fixed field; empty text leaves it zero.
void copyBytes(uint8_t* field, size_t size, const json& out, const char* key)
{
    // Text that is not hex throws BadAnswer. Extra bytes are dropped, so 10 decoded bytes fill an
    // 8-byte field with the first 8. Fewer bytes, or empty text, leave the rest of the field as
    // the caller zeroed it.
    std::vector<uint8_t> bytes;
    if (!mx::hexBytes(mx::outText(out, key), bytes))
        throw mx::BadAnswer(std::string(key) + ": not hex bytes");
    if (!bytes.empty())
        std::memcpy(field, bytes.data(), std::min(size, bytes.size()));
}

}  // namespace

extern "C" MX_STATUS MX_IsLocalHBA(MX_WWN address, uint32_t* isLocal)
{
    // *isLocal is cleared before the call, so any failure, including an exception caught by guard,
    // leaves it 0.
    if (!isLocal)
        return MX_ERR_INVALID_ARG;
    *isLocal = 0;
    return mx::guard([&] {
        json out;
        int status = mx::callLocal(mx::hosts::op("IsLocalHBA"), json{{"adapter", mx::addrText(address)}}, out);
        if (status == 0)
            *isLocal = mx::outBool(out, "local") ? 1 : 0;
        return status;
    });
}

// *count carries the capacity in and the number of instances out. It is set even when the list
// does not fit, so the caller can size its buffer. For example, capacity 2 with 3 instances gives
// *count 3, copies nothing and returns MX_ERR_BUFFER_TOO_SMALL. A null array is accepted when the
// list is empty.
extern "C" MX_STATUS MX_GetAllLocalHBAInstances(uint32_t* count, uint32_t* instances)
{
    if (!count)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        json out;
        int status = mx::callLocal(mx::hosts::op("GetAllLocalHBAInstances"), json::object(), out);
        if (status != 0)
            return status;
        std::vector<uint32_t> list;
        for (const json& instance : mx::outArray(out, "instances"))
            list.push_back(static_cast<uint32_t>(mx::asUnsigned(instance, 0xFFFFFFFFu)));
        uint32_t capacity = *count;
        *count = static_cast<uint32_t>(list.size());
        if (list.size() > capacity || (!instances && !list.empty()))
            return static_cast<int>(MX_ERR_BUFFER_TOO_SMALL);
        if (!list.empty())
            std::memcpy(instances, list.data(), list.size() * sizeof list[0]);
        return static_cast<int>(MX_OK);
    });
}

extern "C" MX_STATUS MX_GetLocalHBAInfoV4(MX_WWN handle, MX_AIB* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    // The instance is the big-endian value of the handle's last four bytes; the first four are
    // ignored. For example, bytes 4..7 = 00 00 01 02 give instance 258.
    uint32_t instance = (uint32_t(handle.wwn[4]) << 24) | (uint32_t(handle.wwn[5]) << 16) |
                        (uint32_t(handle.wwn[6]) << 8) | handle.wwn[7];
    return mx::guard([&] {
        json out;
        int status = mx::callLocal(mx::hosts::op("GetLocalHBAInfo"), json{{"instance", instance}}, out);
        if (status != 0)
            return status;
        // The record is built in a local and copied out at the end, so a BadAnswer thrown while
        // decoding leaves the caller's *record unchanged.
        MX_AIB r;
        std::memset(&r, 0, sizeof r);
        MX_WWN address = mx::outAddress(out, "address");
        std::memcpy(r.portWWN, address.wwn, 8);
        copyBytes(r.nodeWWN, 8, out, "nodeAddress");
        copyBytes(r.fabricName, 8, out, "fabricName");
        r.flags = mx::outU32(out, "flags");
        copyText(r.hostName, sizeof r.hostName, out, "hostName");
        copyText(r.manufacturer, sizeof r.manufacturer, out, "manufacturer");
        copyText(r.model, sizeof r.model, out, "model");
        copyText(r.serialNumber, sizeof r.serialNumber, out, "serialNumber");
        copyText(r.portNumberText, sizeof r.portNumberText, out, "portNumberText");
        r.portNumber = static_cast<uint16_t>(mx::outUnsigned(out, "portNumber", 0xFFFF));
        r.pciFunction = static_cast<uint16_t>(mx::outUnsigned(out, "pciFunction", 0xFFFF));
        r.pciBusNumber = static_cast<uint16_t>(mx::outUnsigned(out, "pciBusNumber", 0xFFFF));
        r.portTypeBits = mx::outU32(out, "portTypeBits");
        copyText(r.subAdapterId, sizeof r.subAdapterId, out, "subAdapterId");
        *record = r;
        return static_cast<int>(MX_OK);
    });
}
