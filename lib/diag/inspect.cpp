// Adapter inspection (inspect.h): beacon, loop map, wake-up parameters, load list, PCI
// registers, VPD images and the walk over a VPD image.
#include "lib/diag/inspect.h"

#include "lib/core/attrs.h"
#include "lib/core/records.h"
#include "lib/diag/diag_ops.h"
#include "mgmt/mx_diag.h"
#include "mgmt/mx_info.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

namespace mx::diag {

namespace {

// Hex bytes of a string or a list of strings; false when malformed.
bool hexImage(const json& value, std::vector<uint8_t>& bytes)
{
    // The text is gathered first; each array line gets a trailing space, which the filter below
    // drops again, so ["0a 1b", "2c"] becomes the digits "0a1b2c".
    std::string hex;
    if (value.is_string()) {
        hex = value.get<std::string>();
    } else if (value.is_array()) {
        for (const json& line : value) {
            if (!line.is_string())
                return false;
            hex += line.get<std::string>() + " ";
        }
    } else {
        return false;
    }
    // Spaces, colons and newlines are only separators and are removed. Any other character stays
    // in the digits, and hexBytes decides whether the result is well formed.
    std::string digits;
    for (char c : hex)
        if (c != ' ' && c != ':' && c != '\n')
            digits += c;
    return hexBytes(digits, bytes);
}

std::string hexOf(const std::vector<uint8_t>& bytes)
{
    // Lower-case digits, two per byte, high nibble first: {0x0A, 0xFF} gives "0aff".
    static const char d[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * bytes.size());
    for (uint8_t b : bytes) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// Reads an unsigned number of up to 32 bits. An absent key, a value jsonNumber rejects, or a value
// above 0xFFFFFFFF gives the fallback instead of a truncated number.
uint32_t numberAt(const json& section, const char* key, uint32_t fallback = 0)
{
    auto it = section.find(key);
    uint64_t n = 0;
    if (it == section.end() || !jsonNumber(*it, n) || n > 0xFFFFFFFFu)
        return fallback;
    return static_cast<uint32_t>(n);
}

// A program identifier: two numbers; [0, 0] when absent.
json programId(const json& section, const char* key)
{
    // Starts from [0, 0] and overwrites only the positions that hold a valid 32-bit number, so [5]
    // gives [5, 0], [5, "x"] also gives [5, 0], and elements after the second are ignored.
    auto it = section.find(key);
    json id = json::array({0u, 0u});
    if (it == section.end() || !it->is_array())
        return id;
    for (size_t i = 0; i < 2 && i < it->size(); ++i) {
        uint64_t n = 0;
        if (jsonNumber((*it)[i], n) && n <= 0xFFFFFFFFu)
            id[i] = n;
    }
    return id;
}

// The state defaults to 2 when absent, so a port without a portState counts as up. The return
// value tells whether portType is one of the three types treated as a loop, and `up` is set
// separately.
bool loopTopology(const PortRef& ref, bool& up)
{
    json attrs = mergedSection(ref, "port");
    uint32_t type = numberAt(attrs, "portType"), state = numberAt(attrs, "portState", 2);
    up = state == 2 || state == 20;
    return type == 6 || type == 7 || type == 20;
}

// Little-endian helpers with no bounds check; callers keep at + 1 inside the vector, and both
// users below first require at least 64 bytes.
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Capability IDs that pciLayout looks for in the capability list.
constexpr uint8_t kCapPciX = 0x07, kCapHotSwap = 0x06, kCapPcie = 0x10, kCapMsiX = 0x11;
// Length that config images are padded or cut to before they are sent; the client side accepts
// only this exact length.
constexpr size_t kPciRecordBytes = 316;

}  // namespace

// Walks the PCI capability list: offset 0x34 holds the first pointer, and each entry holds its ID
// followed by the next pointer, with the low two bits masked off. The walk stops on a pointer
// below 0x40 (including 0, the end), past the image or 0x100, or after 48 steps, so a looping list
// still ends. PCIe outranks PCI-X: an image with both reports a PCIe layout.
uint32_t pciLayout(const std::vector<uint8_t>& config)
{
    if (config.size() < 64 || !(le16(config, 6) & 0x10))  // status: a capability list
        return MX_PCI_LAYOUT_NONE;
    std::set<uint8_t> found;
    size_t at = config[0x34] & 0xFC;
    for (int steps = 0; at >= 0x40 && at + 1 < config.size() && at < 0x100 && steps < 48; ++steps) {
        found.insert(config[at]);
        at = config[at + 1] & 0xFC;
    }
    if (found.count(kCapPcie))
        return found.count(kCapMsiX) ? MX_PCI_LAYOUT_PCIE_B : MX_PCI_LAYOUT_PCIE_A;
    if (found.count(kCapPciX))
        return found.count(kCapHotSwap) ? MX_PCI_LAYOUT_PCIX_A_HOTSWAP : MX_PCI_LAYOUT_PCIX_A;
    return MX_PCI_LAYOUT_NONE;
}

// An absent beacon section or state, or any text other than "on" or "off", reports
// MX_BEACON_NOT_AVAILABLE rather than failing.
int diagBeaconState(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    json beacon = mergedSection(ref, "beacon");
    std::string state = beacon.is_object() ? beacon.value("state", std::string()) : std::string();
    out["state"] = state == "on" ? MX_BEACON_ON : state == "off" ? MX_BEACON_OFF : MX_BEACON_NOT_AVAILABLE;
    return MX_OK;
}

// Only a port whose merged view already has a beacon state can be changed. The new state is
// written to the port's own beacon object, which is first replaced by an empty object if it is not
// one.
int diagBeacon(ModelEdit& model, const json& in, json&)
{
    PortEdit port = inputPortMutable(model, in);
    if (!port)
        return MX_ERR_NO_SUCH_ADAPTER;
    uint32_t state = inputUint(in, "state");
    if (state != MX_BEACON_ON && state != MX_BEACON_OFF)
        return MX_ERR_INVALID_ARG;
    json beacon = mergedSection(port.view(), "beacon");
    if (!beacon.is_object() || !beacon.contains("state"))
        return MX_ERR_NOT_SUPPORTED;
    json& own = (*port.port)["beacon"];
    if (!own.is_object())
        own = json::object();
    own["state"] = state == MX_BEACON_ON ? "on" : "off";
    return MX_OK;
}

// An empty list, not an error, comes back when the port is not a loop type, is not up, or has no
// loop section; only a malformed AL_PA fails the whole call.
int diagGetLoopMap(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    json entries = json::array();
    bool up = false;
    json loop = mergedSection(ref, "loop");
    if (loopTopology(ref, up) && up && loop.is_object()) {
        // self defaults to 0x100, outside the AL_PA range 0 to 0xFF, so with no self every known
        // device is reported as another port.
        uint32_t self = numberAt(loop, "self", 0x100);
        for (const json& a : loop.value("alpas", json::array())) {
            // An AL_PA, or {"alpa": N, "known": false} for a device the adapter cannot place.
            bool known = !(a.is_object() && a.contains("known") && a["known"] == false);
            uint64_t alpa = 0;
            // An object without alpa passes null to jsonNumber, and any value above 0xFF fails the
            // call with MX_ERR_MODEL.
            if (!jsonNumber(a.is_object() ? a.value("alpa", json()) : a, alpa) || alpa > 0xFF)
                return MX_ERR_MODEL;
            uint32_t where = !known ? 0u : alpa == self ? MX_LOOP_LOCAL_ADAPTER : MX_LOOP_OTHER_PORT;
            entries.push_back({{"alpa", alpa}, {"where", where}});
        }
    }
    out["entries"] = std::move(entries);
    return MX_OK;
}

int diagGetWakeupParams(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    // Each of the seven program IDs defaults to [0, 0] when missing. hasExpansionRom is true only
    // when the expansion ROM ID differs from [0, 0], so a ROM recorded as [0, 0] reads as absent.
    json flash = mergedSection(ref, "flash");
    if (!flash.is_object() || !flash.contains("wakeup"))
        return MX_ERR_DIAG_NOT_AVAILABLE;
    const json& w = flash.at("wakeup");
    for (const char* key : {"initialLoad", "bootCode", "sli1", "sli2", "sli3", "sli4", "expansionRom"})
        out[key] = programId(w, key);
    out["flags"] = numberAt(w, "flags");
    out["hasExpansionRom"] = out["expansionRom"] != json::array({0u, 0u});
    return MX_OK;
}

int diagGetLoadListParams(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    json flash = mergedSection(ref, "flash");
    if (!flash.is_object() || !flash.contains("loadList"))
        return MX_ERR_DIAG_NOT_AVAILABLE;
    // IDs of the wake-up programs, used to mark load-list entries. An absent wake-up key
    // contributes [0, 0], so a list entry whose ID is [0, 0] is then flagged as wake-up too.
    std::set<std::pair<uint64_t, uint64_t>> wakeupIds;
    if (flash.contains("wakeup"))
        for (const char* key : {"initialLoad", "bootCode", "sli1", "sli2", "sli3", "sli4", "expansionRom"}) {
            json id = programId(flash.at("wakeup"), key);
            wakeupIds.insert({id[0].get<uint64_t>(), id[1].get<uint64_t>()});
        }
    const json& list = flash.at("loadList");
    if (!list.is_array())
        return MX_ERR_MODEL;
    json entries = json::array();
    for (size_t i = 0; i < list.size(); ++i) {
        const json& e = list[i];
        if (!e.is_object())
            return MX_ERR_MODEL;
        // A program identifier given as null is one the flash does not record.
        auto given = e.find("programId");
        // An absent programId counts as known and reads as [0, 0]. Only an explicit null gives
        // MX_PROGRAM_ID_NOT_AVAILABLE, which is never flagged as wake-up.
        bool known = given == e.end() || !given->is_null();
        json id = known ? programId(e, "programId") : json::array({MX_PROGRAM_ID_NOT_AVAILABLE, 0u});
        bool wakeup = known && wakeupIds.count({id[0].get<uint64_t>(), id[1].get<uint64_t>()});
        // next and previous are the neighbours' start offsets, or 0xFFFFFFFF at either end of the
        // list. The object check is needed only for the following element, because an earlier
        // non-object would already have failed the loop.
        entries.push_back({{"programType", e.value("programType", std::string())},
                           {"revision", e.value("revision", std::string())},
                           {"description", e.value("description", std::string())},
                           {"programId", id},
                           {"start", numberAt(e, "start")},
                           {"length", numberAt(e, "length")},
                           {"next", i + 1 < list.size() && list[i + 1].is_object() ? numberAt(list[i + 1], "start") : 0xFFFFFFFFu},
                           {"previous", i > 0 ? numberAt(list[i - 1], "start") : 0xFFFFFFFFu},
                           {"wakeup", wakeup}});
    }
    out["entries"] = std::move(entries);
    return MX_OK;
}

// The stored config must hold at least the 64-byte header; a shorter image is a model error rather
// than being padded.
int diagReadPCIRegistersV2(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    json pci = mergedSection(ref, "pci");
    if (!pci.is_object() || !pci.contains("config"))
        return MX_ERR_DIAG_NOT_AVAILABLE;
    std::vector<uint8_t> config;
    if (!hexImage(pci.at("config"), config) || config.size() < 64)
        return MX_ERR_MODEL;
    // The IDs the function answers with are the adapter's.
    json hba = mergedSection(ref, "hba");
    // The vendor, device, subsystem vendor and subsystem IDs are overwritten from the hba section,
    // and a missing number writes 0. The layout is computed on the unpadded image; only afterwards
    // is the image padded with zeros or cut to kPciRecordBytes.
    put16(config, 0x00, numberAt(hba, "vendorSpecificId") & 0xFFFF);
    put16(config, 0x02, numberAt(hba, "deviceId"));
    put16(config, 0x2C, numberAt(hba, "subVendorId"));
    put16(config, 0x2E, numberAt(hba, "subDeviceId"));
    out["layout"] = pciLayout(config);
    config.resize(kPciRecordBytes, 0);
    out["config"] = hexOf(config);
    return MX_OK;
}

// A selector above MX_VPD_FRU is rejected. MX_VPD_FRU reads the fru image and every lower value
// reads the main image, and each kind reports its own status when its image is missing.
int getVPD(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    uint32_t selector = inputUint(in, "selector");
    if (selector > MX_VPD_FRU)
        return MX_ERR_INVALID_ARG;
    json vpd = mergedSection(ref, "vpd");
    const char* key = selector == MX_VPD_FRU ? "fru" : "image";
    if (!vpd.is_object() || !vpd.contains(key))
        return selector == MX_VPD_FRU ? MX_ERR_FUNCTION_NOT_SUPPORTED : MX_ERR_NOT_SUPPORTED;
    std::vector<uint8_t> image;
    if (!hexImage(vpd.at(key), image))
        return MX_ERR_MODEL;
    out["image"] = hexOf(image);
    return MX_OK;
}

// Sets every existing beacon state to off, on the adapter and on each of its ports. It takes a
// mutable adapter only when some beacon there is on.
void rebootInspection(ModelEdit& model)
{
    // The adapters restart: no beacon stays on.
    for (size_t a = 0; a < model.adapterCount(); ++a) {
        const json& adapter = model.adapter(a);
        bool on = false;
        for (const json& p : adapter.value("ports", json::array()))
            on = on || (p.is_object() && p.contains("beacon") && p["beacon"].is_object() && p["beacon"].value("state", "") == "on");
        if (adapter.contains("beacon") && adapter["beacon"].is_object() && adapter["beacon"].value("state", "") == "on")
            on = true;
        if (!on)
            continue;
        json& edit = model.adapterMutable(a);
        if (edit.contains("beacon") && edit["beacon"].is_object() && edit["beacon"].contains("state"))
            edit["beacon"]["state"] = "off";
        for (json& p : edit["ports"])
            if (p.is_object() && p.contains("beacon") && p["beacon"].is_object() && p["beacon"].contains("state"))
                p["beacon"]["state"] = "off";
    }
}

}  // namespace mx::diag

namespace {

// Input carrying only the port address, shared by the calls below.
mx::json portIn(const MX_WWN& address) { return mx::json{{"adapter", mx::addrText(address)}}; }

// Decodes an answer field that must be hex text; bad text throws BadAnswer naming the key.
std::vector<uint8_t> outHex(const mx::json& out, const char* key)
{
    std::vector<uint8_t> bytes;
    if (!mx::hexBytes(mx::outText(out, key), bytes))
        throw mx::BadAnswer(key);
    return bytes;
}

// Fills a two-word program ID. An array of any other length throws BadAnswer, and each element is
// converted with asUnsigned.
void pair(const mx::json& out, const char* key, uint32_t* words)
{
    const mx::json& id = mx::outArray(out, key);
    if (id.size() != 2)
        throw mx::BadAnswer(key);
    words[0] = static_cast<uint32_t>(mx::asUnsigned(id[0], 0xFFFFFFFFu));
    words[1] = static_cast<uint32_t>(mx::asUnsigned(id[1], 0xFFFFFFFFu));
}

// Little-endian 32-bit read with no bounds check; its callers stay inside the 316-byte image they
// require.
uint32_t rd32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

}  // namespace

// *state is written only when the call succeeds.
extern "C" MX_STATUS MX_DiagBeaconState(MX_WWN proxy, MX_WWN address, uint32_t* state)
{
    if (!state)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::diag::op("DiagBeaconState"), &proxy, portIn(address), out);
        if (status == MX_OK)
            *state = mx::outU32(out, "state");
        return status;
    });
}

extern "C" MX_STATUS MX_DiagBeacon(MX_WWN proxy, MX_WWN address, uint32_t state)
{
    return mx::guard([&]() -> int {
        mx::json out, in = portIn(address);
        in["state"] = state;
        return mx::call(mx::diag::op("DiagBeacon"), &proxy, in, out);
    });
}

// The map is built in a zeroed local and copied out only at the end, so if parsing throws, the
// caller's map is untouched. Entries beyond MX_LOOP_MAP_MAX are dropped.
extern "C" MX_STATUS MX_DiagGetLoopMap(MX_WWN proxy, MX_WWN address, MX_LOOP_MAP* map)
{
    if (!map)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::diag::op("DiagGetLoopMap"), &proxy, portIn(address), out);
        if (status != MX_OK)
            return status;
        MX_LOOP_MAP m;
        std::memset(&m, 0, sizeof m);
        for (const mx::json& e : mx::outArray(out, "entries")) {
            if (m.count == MX_LOOP_MAP_MAX)
                break;
            // Each AL_PA goes into byte 2 of its entry and its placement into byte 3; the other
            // bytes stay zero.
            m.entries[m.count][2] = static_cast<uint8_t>(mx::outUnsigned(e, "alpa", 0xFF));
            m.entries[m.count][3] = static_cast<uint8_t>(mx::outUnsigned(e, "where", 0xFF));
            ++m.count;
        }
        std::memcpy(map, &m, sizeof m);
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_DiagGetWakeupParams(MX_WWN proxy, MX_WWN address, MX_WAKEUP_PARAMS* params)
{
    if (!params)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::diag::op("DiagGetWakeupParams"), &proxy, portIn(address), out);
        if (status != MX_OK)
            return status;
        MX_WAKEUP_PARAMS w;
        std::memset(&w, 0, sizeof w);
        pair(out, "initialLoad", w.initialLoad);
        w.flags = mx::outU32(out, "flags");
        pair(out, "bootCode", w.bootCode);
        pair(out, "sli1", w.sli1);
        pair(out, "sli2", w.sli2);
        pair(out, "sli3", w.sli3);
        pair(out, "sli4", w.sli4);
        pair(out, "expansionRom", w.expansionRom);
        w.hasExpansionRom = mx::outBool(out, "hasExpansionRom") ? 1 : 0;
        std::memcpy(params, &w, sizeof w);
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_DiagGetLoadListParams(MX_WWN proxy, MX_WWN address, MX_LOAD_LIST* list)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::diag::op("DiagGetLoadListParams"), &proxy, portIn(address), out);
        if (status != MX_OK)
            return status;
        const mx::json& entries = mx::outArray(out, "entries");
        // Built in a zeroed heap copy and copied to the caller only after every entry parsed.
        // Entries beyond MX_LOAD_LIST_MAX are dropped, and copyTextField fits the text fields into
        // their arrays.
        auto l = std::make_unique<MX_LOAD_LIST>();
        std::memset(l.get(), 0, sizeof *l);
        uint32_t n = 0;
        for (const mx::json& e : entries) {
            if (n == MX_LOAD_LIST_MAX)
                break;
            MX_LOAD_LIST_ENTRY& r = l->entries[n++];
            r.next = mx::outU32(e, "next");
            r.previous = mx::outU32(e, "previous");
            r.start = mx::outU32(e, "start");
            r.length = mx::outU32(e, "length");
            pair(e, "programId", r.programId);
            mx::copyTextField(r.description, sizeof r.description, mx::outText(e, "description"));
            r.wakeup = mx::outBool(e, "wakeup") ? 1 : 0;
            mx::copyTextField(r.programType, sizeof r.programType, mx::outText(e, "programType"));
            mx::copyTextField(r.revision, sizeof r.revision, mx::outText(e, "revision"));
        }
        l->entries[0].count = n + 1;
        std::memcpy(list, l.get(), sizeof *l);
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_DiagReadPCIRegistersV2(MX_WWN proxy, MX_WWN address, MX_PCI_REGISTERS* registers)
{
    if (!registers)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::diag::op("DiagReadPCIRegistersV2"), &proxy, portIn(address), out);
        if (status != MX_OK)
            return status;
        // The operation sends exactly kPciRecordBytes (316) bytes, and any other length is
        // rejected. The fields follow the type-0 configuration header; the 63 words from offset 64
        // through 315 fill the capabilities array.
        std::vector<uint8_t> c = outHex(out, "config");
        if (c.size() != 316)
            throw mx::BadAnswer("config");
        MX_PCI_REGISTERS r;
        std::memset(&r, 0, sizeof r);
        auto w16 = [&](size_t at) { return static_cast<uint16_t>(c[at] | (c[at + 1] << 8)); };
        r.vendorId = w16(0);
        r.deviceId = w16(2);
        r.command = w16(4);
        r.status = w16(6);
        r.revisionId = c[8];
        r.progIf = c[9];
        r.subclass = c[10];
        r.baseClass = c[11];
        r.cacheLineSize = c[12];
        r.latencyTimer = c[13];
        r.headerType = c[14];
        r.bist = c[15];
        for (int i = 0; i < 6; ++i)
            r.baseAddress[i] = rd32(c, 16 + 4 * i);
        r.cis = rd32(c, 40);
        r.subVendorId = w16(44);
        r.subsystemId = w16(46);
        r.romBaseAddress = rd32(c, 48);
        r.capabilitiesPtr = c[52];
        r.interruptLine = c[60];
        r.interruptPin = c[61];
        r.minGrant = c[62];
        r.maxLatency = c[63];
        for (int i = 0; i < 63; ++i)
            r.capabilities[i] = rd32(c, 64 + 4 * i);
        // An answer without a layout reads as MX_PCI_LAYOUT_PCIE_B, the fallback given to
        // outUnsigned.
        r.layout = static_cast<uint32_t>(mx::outUnsigned(out, "layout", MX_PCI_LAYOUT_PCIE_B));
        std::memcpy(registers, &r, sizeof r);
        return MX_OK;
    });
}

namespace {

// On entry *size is the buffer's capacity, and on return it is the image size. When the buffer is
// too small nothing is copied, but *size still reports the needed size, so the caller can retry
// with it.
MX_STATUS readVpd(const MX_WWN& proxy, const MX_WWN& address, uint32_t selector, void* buffer, uint32_t* size)
{
    if (!buffer || !size)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out, in = portIn(address);
        in["selector"] = selector;
        int status = mx::call(mx::diag::op("GetVPD"), &proxy, in, out);
        if (status != MX_OK)
            return status;
        std::vector<uint8_t> image = outHex(out, "image");
        if (image.size() > *size) {
            *size = static_cast<uint32_t>(image.size());
            return MX_ERR_BUFFER_TOO_SMALL;
        }
        std::memcpy(buffer, image.data(), image.size());
        *size = static_cast<uint32_t>(image.size());
        return MX_OK;
    });
}

}  // namespace

// Always asks for selector 0, the main image.
extern "C" MX_STATUS MX_GetVPD(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size)
{
    return readVpd(proxy, address, 0, buffer, size);
}

extern "C" MX_STATUS MX_GetVPDV2(MX_WWN proxy, MX_WWN address, uint32_t selector, void* buffer, uint32_t* size)
{
    // Accepts only the FRU selector; the main image is read through MX_GetVPD.
    if (selector != MX_VPD_FRU)
        return MX_ERR_INVALID_ARG;
    return readVpd(proxy, address, selector, buffer, size);
}

// The walk: outside a section, the next resource (the identifier string is an entry, a
// read-only or read-write section is entered, the end tag or anything malformed ends the
// walk); inside a section, the next keyword (three-byte header: two keyword bytes and
// the length), skipping the checksum ("RV") and the free room ("RW").
extern "C" MX_VPD_CURSOR* MX_GetNextVpdEntry(MX_VPD_CURSOR* cursor, char* keyword, uint32_t keywordSize, uint8_t* data,
                                             uint32_t dataSize)
{
    // A keywordSize of at least 3 leaves room for a two-byte keyword and its terminator. Each
    // value is cut to dataSize - 1 bytes and zero-terminated, so data can be truncated without any
    // sign to the caller.
    if (!cursor || !cursor->data || !keyword || keywordSize < 3 || !data || dataSize < 1)
        return nullptr;
    auto give = [&](const char* key, size_t keyLength, const uint8_t* bytes, size_t length) {
        std::memset(keyword, 0, keywordSize);
        std::memcpy(keyword, key, std::min<size_t>(keyLength, keywordSize - 1));
        std::memset(data, 0, dataSize);
        std::memcpy(data, bytes, std::min<size_t>(length, dataSize - 1));
    };
    // cursor->offset is the next byte to read, and a nonzero sectionEnd marks the end of the
    // section being walked. Both persist between calls, so each call resumes where the previous
    // one stopped.
    const uint8_t* d = cursor->data;
    const uint32_t size = cursor->size;
    for (;;) {
        if (cursor->sectionEnd) {
            // Reaching the section's end clears sectionEnd, and the walk goes back to reading
            // resources from the same offset.
            if (cursor->offset >= cursor->sectionEnd) {
                cursor->sectionEnd = 0;
                continue;
            }
            // A keyword header cut by the section end, or a length running past it, ends the walk
            // rather than reading beyond the section.
            if (cursor->sectionEnd - cursor->offset < 3)
                return nullptr;
            const uint8_t* k = d + cursor->offset;
            uint32_t length = k[2];
            if (length > cursor->sectionEnd - cursor->offset - 3)
                return nullptr;
            // The offset moves past the keyword before the RV/RW check, so a skipped keyword is
            // not met again on the next pass.
            cursor->offset += 3 + length;
            if ((k[0] == 'R' && k[1] == 'V') || (k[0] == 'R' && k[1] == 'W'))
                continue;
            give(reinterpret_cast<const char*>(k), 2, k + 3, length);
            return cursor;
        }
        if (cursor->offset >= size)
            return nullptr;
        uint8_t tag = d[cursor->offset];
        if (tag == 0x78 || !(tag & 0x80) || size - cursor->offset < 3)
            return nullptr;  // the end tag, a small resource or a cut header
        // The two length bytes follow the tag, little-endian: bytes 0x82 0x05 0x00 at the offset
        // give a 5-byte identifier starting at offset + 3.
        uint32_t length = d[cursor->offset + 1] | (d[cursor->offset + 2] << 8);
        uint32_t start = cursor->offset + 3;
        if (length > size - start)
            return nullptr;
        cursor->offset = start + length;
        // The identifier string is returned with its own tag byte as the one-byte keyword.
        if (tag == 0x82) {
            const char key[] = {static_cast<char>(0x82)};
            give(key, 1, d + start, length);
            return cursor;
        }
        // Entering a section rewinds the offset to the section start so that the next passes walk
        // its keywords; any other large resource is skipped whole.
        if (tag == 0x90 || tag == 0x91) {
            cursor->offset = start;
            cursor->sectionEnd = start + length;
        }
    }
}
