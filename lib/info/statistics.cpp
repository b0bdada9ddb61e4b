// Port counters that change: resetting the link and protocol counters, clearing the
// 10GBASE-T PHY counters, and the SCSI target statistics of target-mode ports.
#include "lib/core/clock.h"
#include "lib/info/info_ops.h"
#include "lib/info/traffic.h"
#include "mgmt/mx_info.h"

#include <cstring>

namespace mx::info {

namespace {

// Searches an attribute table by numeric id and returns the key of the first match. It returns
// nullptr when no definition has that id, and callers then skip that counter.
const char* keyOf(const std::vector<AttrDef>& defs, uint16_t id)
{
    for (const AttrDef& d : defs)
        if (d.id == id)
            return d.key;
    return nullptr;
}

// A port whose merged "port" section lacks "functionType" reads as 0, which matches none of the
// function types that resetPortStatistics refuses.
uint64_t functionTypeOf(const PortRef& ref)
{
    json port = mergedSection(ref, "port");
    uint64_t ft = 0;
    if (auto it = port.find("functionType"); it != port.end())
        jsonNumber(*it, ft);
    return ft;
}

}  // namespace

// Unknown ports and function types 1, 3 and 6 are refused before the model is taken for editing,
// so a refused call changes nothing.
int resetPortStatistics(ModelEdit& model, const json& in, json&)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    uint64_t ft = functionTypeOf(ref);
    if (ft == 1 || ft == 3 || ft == 6)
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    PortEdit port = model.portMutable(ref);
    // Traffic is settled at nowMs() before any counter is zeroed, so the settle step cannot run on
    // counters that were already cleared.
    settleTraffic(model, port, nowMs());
    // The link and protocol counters; the PHY counters (1060 on) have their own reset.
    for (const AttrDef& d : portStatDefs())
        if (d.id < 1060)
            zeroCounter(port, "statistics", d.key);
    return 0;
}

// Allowed only when the merged "features" section holds key "426" with the number 1. A missing
// key, a value jsonNumber rejects, or any other number gives MX_ERR_FUNCTION_NOT_SUPPORTED.
int clear10GBaseTCounter(ModelEdit& model, const json& in, json&)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    json features = mergedSection(ref, "features");
    uint64_t phy = 0;
    if (auto it = features.find("426"); it == features.end() || !jsonNumber(*it, phy) || phy != 1)
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    PortEdit port = model.portMutable(ref);
    settleTraffic(model, port, nowMs());
    // Ids 837 and 838 are looked up in the port attribute table and cleared in the "port" section.
    // Ids 1060, 1062 and 1063 come from the statistics table. An id missing from its table is
    // skipped without error.
    for (uint16_t id : {837, 838})
        if (const char* key = keyOf(portAttrDefs(), id))
            zeroCounter(port, "port", key);
    for (uint16_t id : {1060, 1062, 1063})
        if (const char* key = keyOf(portStatDefs(), id))
            zeroCounter(port, "statistics", key);
    return 0;
}

// Model: the port's "scsiTargetStatistics" section, e.g.
//   {"readCommands": [16 counts], "writeCommands": [16 counts], "otherCommands": 12,
//    "bytesRead": 1048576, "bytesWritten": 2097152, "droppedIos": 0, ...}
// Only a target-mode port (targetModePort) has target statistics; missing values are 0.
int getComstarPortStatistics(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (!targetModePort(ref))
        return MX_ERR_NOT_SUPPORTED;
    json stats = mergedSection(ref, "scsiTargetStatistics");
    // Each command histogram becomes a list of counts. A missing key gives an empty list. A
    // non-array, a list longer than 16, or an entry jsonNumber rejects ends the call with
    // MX_ERR_MODEL.
    for (const char* key : {"readCommands", "writeCommands"}) {
        json list = json::array();
        auto it = stats.find(key);
        if (it != stats.end()) {
            if (!it->is_array() || it->size() > 16)
                return MX_ERR_MODEL;
            for (const json& v : *it) {
                uint64_t n = 0;
                if (!jsonNumber(v, n))
                    return MX_ERR_MODEL;
                list.push_back(n);
            }
        }
        out[key] = list;
    }
    // An absent scalar counter reports 0, but a present value that jsonNumber rejects is a model
    // error.
    for (const char* key : {"otherCommands", "bytesRead", "bytesWritten", "droppedIos", "queueDepthOverflows",
                            "outstandingIos", "abortedIos", "noReceiveBuffer", "scsiStatusErrors",
                            "queueFullErrors", "residualOverruns", "residualUnderruns", "senseErrors"}) {
        uint64_t n = 0;
        if (auto it = stats.find(key); it != stats.end() && !jsonNumber(*it, n))
            return MX_ERR_MODEL;
        out[key] = n;
    }
    return 0;
}

}  // namespace mx::info

using mx::info::op;

// The adapter address is sent as text under "adapter", and the operation runs through mx::call
// inside mx::guard. The reply body is discarded, and only the status reaches the caller.
extern "C" MX_STATUS MX_ResetPortStatistics(MX_WWN proxy, MX_WWN address)
{
    return mx::guard([&] {
        mx::json out;
        return mx::call(op("ResetPortStatistics"), &proxy, mx::json{{"adapter", mx::addrText(address)}}, out);
    });
}

extern "C" MX_STATUS MX_Clear10GBaseTCounter(MX_WWN proxy, MX_WWN address)
{
    return mx::guard([&] {
        mx::json out;
        return mx::call(op("Clear10GBaseTCounter"), &proxy, mx::json{{"adapter", mx::addrText(address)}}, out);
    });
}

extern "C" MX_STATUS MX_GetComstarPortStatistics(MX_WWN proxy, MX_WWN address, MX_COMSTAR_PORT_STATS* record)
{
    // A null record is refused before any operation is called.
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        mx::json out;
        int status = mx::call(op("GetComstarPortStatistics"), &proxy, mx::json{{"adapter", mx::addrText(address)}}, out);
        if (status != 0)
            return status;
        // The whole answer is decoded before the record is filled.
        MX_COMSTAR_PORT_STATS r;
        // Zeroing first leaves histogram slots beyond the returned count at 0. For example, a
        // 3-count readCommands list fills slots 0 to 2 only.
        std::memset(&r, 0, sizeof r);
        // u64 reads through outUnsigned with UINT64_MAX as the limit. u32 narrows by truncation,
        // keeping the low 32 bits, so 4294967297 becomes 1.
        auto u64 = [&out](const char* key) { return mx::outUnsigned(out, key, UINT64_MAX); };
        auto u32 = [&u64](const char* key) { return static_cast<uint32_t>(u64(key)); };
        // A list of more than 16 counts throws BadAnswer before *record is written, so the
        // caller's record stays unchanged.
        auto buckets = [&out](const char* key, uint64_t* into) {
            const mx::json& list = mx::outArray(out, key);
            if (list.size() > 16)
                throw mx::BadAnswer(std::string(key) + ": more than 16 counts");
            for (size_t i = 0; i < list.size(); ++i)
                into[i] = mx::asUnsigned(list[i], UINT64_MAX);
        };
        r.version = 1;
        buckets("writeCommands", r.writeCommands);
        buckets("readCommands", r.readCommands);
        r.otherCommands = u64("otherCommands");
        r.bytesRead = u64("bytesRead");
        r.bytesWritten = u64("bytesWritten");
        r.droppedIos = u32("droppedIos");
        r.queueDepthOverflows = u32("queueDepthOverflows");
        r.outstandingIos = u32("outstandingIos");
        r.abortedIos = u32("abortedIos");
        r.noReceiveBuffer = u32("noReceiveBuffer");
        r.scsiStatusErrors = u32("scsiStatusErrors");
        r.queueFullErrors = u32("queueFullErrors");
        r.residualOverruns = u32("residualOverruns");
        r.residualUnderruns = u32("residualUnderruns");
        r.senseErrors = u32("senseErrors");
        *record = r;
        return static_cast<int>(MX_OK);
    });
}
