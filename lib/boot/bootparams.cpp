// Boot-parameter sets in the host model. Each FC or FCoE port keeps the sets its
// adapter's boot code reads, in its "bootParams" section (an adapter's flash holds one
// of each per function):
//
//   "bootParams": {
//     "x86": {"enableAdapterBoot": 1, "enableBootFromSan": 1, "linkSpeed": 0, "topology": 1,
//             "autoBootSectorEnable": 0, "autoScan": 0, "defaultAlpa": 0, "edd30Enable": 1,
//             "envVarEnable": 0, "plogiRetryTimer": 0, "spinupDelayEnable": 0,
//             "startUnitCommandEnable": 0,
//             "bootDevices": [{"targetWwpn": "50:06:...", "dId": "0x010400", "lun": 0}, ...]},
//     "efi": {..., "bootTargetScan": 0, "devicePathSelection": 0, "maxLunsPerTarget": 8,
//             "resetDelayTimer": 0, "bootDevices": [...] },        LUNs of 64 bits
//     "ob":  {..., "sfsFlag": 0,
//             "bootDevice": {"targetWwpn": "...", "dId": 0, "lun8": 0, "lun64": 0, "targetId": 0}}
//   }
//
// A set that is absent is one the adapter does not have (MX_ERR_NOT_SUPPORTED). A
// parameter that is absent from a set is one the adapter cannot hold there ("not
// available", e.g. LinkSpeed and Topology of an FCoE function): it reads as 0xFFFFFFFF
// and a write may only give that back. Boot devices beyond those listed are empty.
// Numbers are JSON numbers or "0x..." text.
//
// Features 400 and 202 of the port lock EnableAdapterBoot and Topology: a write that
// would change them fails with MX_ERR_BOOT_PARAM_LOCKED and changes nothing.
#include "lib/boot/boot_ops.h"

#include "lib/core/attrs.h"
#include "lib/core/model.h"
#include "mgmt/mx_boot.h"
#include "mgmt/mx_config.h"
#include "mgmt/mx_info.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace mx::boot {
namespace {

// How a set holds its boot devices: Lun32 is a list of devices with a 32-bit lun, Lun64 is a list
// with a 64-bit lun, and OneOb is a single bootDevice with lun8, lun64 and targetId.
enum class Devices { Lun32, Lun64, OneOb };

// Ties a set's key under the port's bootParams to the parameter names it may hold. getSet and
// setSet walk those names in order, and both pick the device handling by the devices form.
struct SetDef {
    const char* key;                     // the set in the port's bootParams
    std::span<const char* const> params; // its adapter parameters
    Devices devices;
};

// These names are the JSON keys of the model and of the op's "params". The C records use the FIELD
// member names as the same keys, so a rename here must match kX86Fields.
constexpr const char* kX86Params[] = {
    "enableAdapterBoot", "enableBootFromSan", "linkSpeed",       "topology",          "autoBootSectorEnable",
    "autoScan",          "defaultAlpa",       "edd30Enable",     "envVarEnable",      "plogiRetryTimer",
    "spinupDelayEnable", "startUnitCommandEnable",
};
// EFI parameters. They must match kEfiFields key for key.
constexpr const char* kEfiParams[] = {
    "enableAdapterBoot",   "enableBootFromSan", "linkSpeed",       "topology",        "bootTargetScan",
    "defaultAlpa",         "devicePathSelection", "maxLunsPerTarget", "plogiRetryTimer", "resetDelayTimer",
};
// Open Boot parameters. They must match kObFields key for key.
constexpr const char* kObParams[] = {
    "enableAdapterBoot", "enableBootFromSan", "linkSpeed", "topology", "defaultAlpa", "plogiRetryTimer", "sfsFlag",
};

// One definition per set, passed by the op entry points at the end of the namespace.
const SetDef kX86{"x86", kX86Params, Devices::Lun32};
const SetDef kEfi{"efi", kEfiParams, Devices::Lun64};
const SetDef kOb{"ob", kObParams, Devices::OneOb};

// What an initialized set holds. Parameters the adapter cannot hold stay so.
uint32_t defaultValue(const char* param) { return std::strcmp(param, "maxLunsPerTarget") == 0 ? 8 : 0; }

// Only FC, FCoE and FC2 functions have boot-parameter sets. A missing or non-numeric functionType
// counts as none.
bool bootsFromSan(const PortRef& ref)
{
    // The merged "hba" section is the adapter's overlaid with the port's own, so a functionType
    // set on either level counts.
    json hba = mergedSection(ref, "hba");
    uint64_t type = 0;
    auto it = hba.find("functionType");
    if (it == hba.end() || !jsonNumber(*it, type))
        return false;
    return type == MX_FT_FC || type == MX_FT_FCOE || type == MX_FT_FC2;
}

// The set of the port named by the input; status when there is none.
int findSet(const Model& model, const json& in, const SetDef& def, PortRef& ref, const json*& set)
{
    // The checks run in this order, and the first failure decides the status: no port gives
    // NO_SUCH_ADAPTER, a non-FC function gives FUNCTION_NOT_SUPPORTED, and a missing bootParams or
    // set gives NOT_SUPPORTED.
    ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (!bootsFromSan(ref))
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    // bootParams is read from the port's own object, not a merged section, so an adapter-level
    // bootParams is not seen.
    auto params = ref.port->find("bootParams");
    if (params == ref.port->end() || !params->is_object())
        return MX_ERR_NOT_SUPPORTED;
    auto it = params->find(def.key);
    if (it == params->end() || !it->is_object())
        return MX_ERR_NOT_SUPPORTED;
    // set points into the model. setSet copies it and reads it only before it calls portMutable.
    set = &*it;
    return 0;
}

// value is reset to 0 first, so callers that ignore the result read 0 for an absent key. The
// result says whether the key is present and numeric.
bool number(const json& object, const char* key, uint64_t& value)
{
    value = 0;
    auto it = object.find(key);
    return it != object.end() && jsonNumber(*it, value);
}

uint64_t numberOr0(const json& object, const char* key)
{
    uint64_t v = 0;
    number(object, key, v);
    return v;
}

// Normalizes the stored address text for output. A missing or non-string targetWwpn gives the text
// of a zero-initialized MX_WWN.
std::string wwpnOf(const json& device)
{
    auto it = device.find("targetWwpn");
    MX_WWN w{};
    if (it != device.end() && it->is_string())
        parseAddrText(it->get<std::string>(), w);
    return addrText(w);
}

// Every output device has targetWwpn and dId, plus lun8, lun64 and targetId for OneOb, or lun for
// lists. Absent fields come out as 0. A dId stored as "0x010400" text is read through numberOr0
// and comes out as the number 66560.
json deviceOut(const json& device, Devices form)
{
    json d = {{"targetWwpn", wwpnOf(device)}, {"dId", numberOr0(device, "dId")}};
    if (form == Devices::OneOb) {
        d["lun8"] = numberOr0(device, "lun8");
        d["lun64"] = numberOr0(device, "lun64");
        d["targetId"] = numberOr0(device, "targetId");
    } else {
        d["lun"] = numberOr0(device, "lun");
    }
    return d;
}

int getSet(const Model& model, const json& in, json& out, const SetDef& def)
{
    PortRef ref;
    const json* set = nullptr;
    if (int status = findSet(model, in, def, ref, set))
        return status;
    // Only parameters present in the set are reported, cut to 32 bits. An absent one is left out,
    // and fillParams on the C side then turns it into MX_BOOT_PARAM_NOT_AVAILABLE.
    json params = json::object();
    for (const char* p : def.params) {
        uint64_t v = 0;
        if (number(*set, p, v))
            params[p] = static_cast<uint32_t>(v);
    }
    out["params"] = params;
    // A missing or non-object bootDevice is reported as an all-zero device.
    if (def.devices == Devices::OneOb) {
        auto it = set->find("bootDevice");
        out["device"] = deviceOut(it != set->end() && it->is_object() ? *it : json::object(), def.devices);
    } else {
        // The output always has exactly MX_BOOT_DEVICES entries. Stored entries past the list's
        // end, or entries that are not objects, come out empty. A stored list of 2 thus gives 2
        // filled devices and the rest zero.
        json devices = json::array();
        const json& list = arrayAt(*set, "bootDevices");
        for (size_t n = 0; n < MX_BOOT_DEVICES; ++n)
            devices.push_back(deviceOut(n < list.size() && list[n].is_object() ? list[n] : json::object(), def.devices));
        out["devices"] = devices;
    }
    return 0;
}

// A device of the input, checked; BadInput when malformed.
json deviceIn(const json& device, Devices form)
{
    // Throws BadInput rather than returning a status. The caller of the op is expected to turn
    // that into an error, and the model is not yet touched here.
    if (!device.is_object())
        throw BadInput("a boot device is not an object");
    MX_WWN w{};
    std::string wwpn = inputText(device, "targetWwpn");
    // The address is stored in the normalized text form that addrText gives, not as the caller
    // wrote it.
    if (!parseAddrText(wwpn, w))
        throw BadInput("targetWwpn is not an address");
    json d = {{"targetWwpn", addrText(w)}};
    char dId[16];
    // dId is kept as six-digit hex text: dId 66560 is stored as "0x010400". A value above 0xFFFFFF
    // gets more digits, and the 16-byte buffer still holds it.
    std::snprintf(dId, sizeof dId, "0x%06x", inputUint(device, "dId"));
    d["dId"] = dId;
    if (form == Devices::OneOb) {
        d["lun8"] = inputUint(device, "lun8");
        auto it = device.find("lun64");
        // lun64 must be an unsigned JSON integer. Text, signed or floating values are rejected,
        // because the whole 64-bit range is taken from it directly.
        if (it == device.end() || !it->is_number_unsigned())
            throw BadInput("lun64 is not a number");
        d["lun64"] = it->get<uint64_t>();
        d["targetId"] = inputUint(device, "targetId");
    } else if (form == Devices::Lun64) {
        auto it = device.find("lun");
        if (it == device.end() || !it->is_number_unsigned())
            throw BadInput("lun is not a number");
        d["lun"] = it->get<uint64_t>();
    } else {
        // x86 LUNs go through inputUint like the other 32-bit values.
        d["lun"] = inputUint(device, "lun");
    }
    return d;
}

// A device is empty when its address is zero, its dId is 0 (read from the "0x000000" text) and its
// lun is 0. Only list forms are checked, so only "lun" is tested.
bool emptyDevice(const json& d)
{
    MX_WWN w{};
    parseAddrText(d.value("targetWwpn", std::string()), w);
    uint64_t dId = 0;
    jsonNumber(d.value("dId", json(0)), dId);
    return isZeroAddr(w) && dId == 0 && d.value("lun", json(0)) == json(0);
}

// A feature counts as locked when the merged "features" section has its number as a decimal key
// with value 1; feature 400 is looked up as "400". A missing or other value leaves the parameter
// writable.
bool locked(const PortRef& ref, uint32_t feature)
{
    json features = mergedSection(ref, "features");
    uint64_t v = 0;
    return number(features, std::to_string(feature).c_str(), v) && v == 1;
}

int setSet(ModelEdit& model, const json& in, const SetDef& def)
{
    PortRef ref;
    const json* current = nullptr;
    if (int status = findSet(model, in, def, ref, current))
        return status;
    // The edit works on a copy, and the model is written only at the end. Every early return or
    // BadInput thrown below therefore leaves the stored set unchanged.
    json set = *current;
    // The mere presence of "init" selects initialization, whatever its value; "params" and
    // "devices" are then ignored.
    bool init = in.contains("init");
    const json* params = nullptr;
    if (!init) {
        auto it = in.find("params");
        if (it == in.end() || !it->is_object())
            throw BadInput("params is not an object");
        params = &*it;
    }
    for (const char* p : def.params) {
        // Every parameter of the set must be given, even one the adapter cannot hold. Its value
        // must then be MX_BOOT_PARAM_NOT_AVAILABLE.
        if (!init && !params->contains(p))
            throw BadInput(std::string(p) + " missing");
        uint64_t stored = 0;
        bool available = number(*current, p, stored);
        // Availability is judged from the stored set, not from the input. On init, available
        // parameters get their default (0, or 8 for maxLunsPerTarget), and unavailable ones get
        // NOT_AVAILABLE so the check below lets them pass.
        uint32_t wanted = init ? (available ? defaultValue(p) : MX_BOOT_PARAM_NOT_AVAILABLE) : inputUint(*params, p);
        // An unavailable parameter is never written, so its key stays absent. Asking for any real
        // value fails the whole write with NOT_SUPPORTED.
        if (!available) {
            if (wanted != MX_BOOT_PARAM_NOT_AVAILABLE)
                return MX_ERR_NOT_SUPPORTED;
            continue;
        }
        bool isLockedParam = (std::strcmp(p, "enableAdapterBoot") == 0 && locked(ref, MX_FEATURE_ADAPTER_BOOT_LOCKED)) ||
                             (std::strcmp(p, "topology") == 0 && locked(ref, MX_FEATURE_TOPOLOGY_LOCKED));
        if (isLockedParam) {
            if (init)
                continue;  // initializing leaves a locked parameter as the adapter has it
            // Writing a locked parameter with its stored value, cut to 32 bits, is accepted. Only
            // a change fails.
            if (wanted != static_cast<uint32_t>(stored))
                return MX_ERR_BOOT_PARAM_LOCKED;
        }
        set[p] = wanted;
    }
    if (def.devices == Devices::OneOb) {
        json empty = {{"targetWwpn", "00:00:00:00:00:00:00:00"}, {"dId", 0u}, {"lun8", 0u}, {"lun64", 0u}, {"targetId", 0u}};
        // A missing "device" is passed on as null, which deviceIn rejects with BadInput.
        set["bootDevice"] = init ? empty : deviceIn(in.contains("device") ? in["device"] : json(), def.devices);
    } else {
        json devices = json::array();
        if (!init) {
            auto it = in.find("devices");
            // The input must list exactly MX_BOOT_DEVICES devices, matching what getSet reports.
            if (it == in.end() || !it->is_array() || it->size() != MX_BOOT_DEVICES)
                throw BadInput("devices is not a list of eight");
            for (const json& d : *it)
                devices.push_back(deviceIn(d, def.devices));
            // Empty devices are trimmed from the end only. Of eight devices where the last five
            // are empty, three are stored, while an empty device between filled ones stays. getSet
            // pads the list back out. Init stores an empty list.
            while (!devices.empty() && emptyDevice(devices.back()))
                devices.erase(devices.size() - 1);
        }
        set["bootDevices"] = devices;
    }
    // The write goes into the port's own bootParams, where findSet reads it.
    PortEdit port = model.portMutable(ref);
    (*port.port)["bootParams"][def.key] = set;
    return 0;
}

}  // namespace

// The op entry points only choose the set. All checks live in getSet and setSet.
int getBootParamsX86(const Model& m, const json& in, json& out) { return getSet(m, in, out, kX86); }
int getBootParamsEFI(const Model& m, const json& in, json& out) { return getSet(m, in, out, kEfi); }
int getBootParamsOB(const Model& m, const json& in, json& out) { return getSet(m, in, out, kOb); }
int setBootParamsX86(ModelEdit& m, const json& in, json&) { return setSet(m, in, kX86); }
int setBootParamsEFI(ModelEdit& m, const json& in, json&) { return setSet(m, in, kEfi); }
int setBootParamsOB(ModelEdit& m, const json& in, json&) { return setSet(m, in, kOb); }

}  // namespace mx::boot

// ---- the records, built field by field from the plain values ---------------------------
namespace {

using mx::json;

// A C record member as the JSON key and its byte offset in the record. putU32 and getU32 treat
// each member as four bytes.
struct Field {
    const char* key;
    size_t offset;
};

// #member makes the key the member name, which must equal the parameter name in the matching
// kX86Params, kEfiParams or kObParams list.
#define FIELD(record, member) {#member, offsetof(record, member)}
constexpr Field kX86Fields[] = {
    FIELD(MX_BOOT_PARAMS_X86, enableAdapterBoot),    FIELD(MX_BOOT_PARAMS_X86, enableBootFromSan),
    FIELD(MX_BOOT_PARAMS_X86, linkSpeed),            FIELD(MX_BOOT_PARAMS_X86, topology),
    FIELD(MX_BOOT_PARAMS_X86, autoBootSectorEnable), FIELD(MX_BOOT_PARAMS_X86, autoScan),
    FIELD(MX_BOOT_PARAMS_X86, defaultAlpa),          FIELD(MX_BOOT_PARAMS_X86, edd30Enable),
    FIELD(MX_BOOT_PARAMS_X86, envVarEnable),         FIELD(MX_BOOT_PARAMS_X86, plogiRetryTimer),
    FIELD(MX_BOOT_PARAMS_X86, spinupDelayEnable),    FIELD(MX_BOOT_PARAMS_X86, startUnitCommandEnable),
};
constexpr Field kEfiFields[] = {
    FIELD(MX_BOOT_PARAMS_EFI, enableAdapterBoot),   FIELD(MX_BOOT_PARAMS_EFI, enableBootFromSan),
    FIELD(MX_BOOT_PARAMS_EFI, linkSpeed),           FIELD(MX_BOOT_PARAMS_EFI, topology),
    FIELD(MX_BOOT_PARAMS_EFI, bootTargetScan),      FIELD(MX_BOOT_PARAMS_EFI, defaultAlpa),
    FIELD(MX_BOOT_PARAMS_EFI, devicePathSelection), FIELD(MX_BOOT_PARAMS_EFI, maxLunsPerTarget),
    FIELD(MX_BOOT_PARAMS_EFI, plogiRetryTimer),     FIELD(MX_BOOT_PARAMS_EFI, resetDelayTimer),
};
constexpr Field kObFields[] = {
    FIELD(MX_BOOT_PARAMS_OB, enableAdapterBoot), FIELD(MX_BOOT_PARAMS_OB, enableBootFromSan),
    FIELD(MX_BOOT_PARAMS_OB, linkSpeed),         FIELD(MX_BOOT_PARAMS_OB, topology),
    FIELD(MX_BOOT_PARAMS_OB, defaultAlpa),       FIELD(MX_BOOT_PARAMS_OB, plogiRetryTimer),
    FIELD(MX_BOOT_PARAMS_OB, sfsFlag),
};
#undef FIELD

// memcpy reads and writes the four bytes at any offset, in native byte order, without casting into
// the record's type.
void putU32(void* record, size_t offset, uint32_t value) { std::memcpy(static_cast<uint8_t*>(record) + offset, &value, 4); }
uint32_t getU32(const void* record, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 4);
    return v;
}

// Fills the parameters of a record: a parameter the answer leaves out is not available.
void fillParams(void* record, std::span<const Field> fields, const json& params)
{
    // A key the answer leaves out is written as MX_BOOT_PARAM_NOT_AVAILABLE. This matches getSet,
    // which omits parameters the set does not hold.
    for (const Field& f : fields) {
        uint64_t v = MX_BOOT_PARAM_NOT_AVAILABLE;
        if (auto it = params.find(f.key); it != params.end())
            mx::jsonNumber(*it, v);
        putU32(record, f.offset, static_cast<uint32_t>(v));
    }
}

// Every field is sent, including NOT_AVAILABLE values, so setSet finds each key it requires. A
// record filled by a get can be written back as it is.
json paramsOf(const void* record, std::span<const Field> fields)
{
    json params = json::object();
    for (const Field& f : fields)
        params[f.key] = getU32(record, f.offset);
    return params;
}

// Copies the 8 address bytes into the record's field. A missing or non-string address leaves them
// zero.
void wwpnInto(uint8_t* field, const json& device)
{
    MX_WWN w{};
    if (auto it = device.find("targetWwpn"); it != device.end() && it->is_string())
        mx::parseAddrText(it->get<std::string>(), w);
    std::memcpy(field, w.wwn, 8);
}

std::string wwpnText(const uint8_t* field)
{
    MX_WWN w;
    std::memcpy(w.wwn, field, 8);
    return mx::addrText(w);
}

// 0 when the key is absent.
uint64_t num(const json& object, const char* key)
{
    uint64_t v = 0;
    if (auto it = object.find(key); it != object.end())
        mx::jsonNumber(*it, v);
    return v;
}

MX_STATUS getRecord(const mx::OpDef& op, const MX_WWN& proxy, const MX_WWN& address, json& out)
{
    return mx::call(op, &proxy, json{{"adapter", mx::addrText(address)}}, out);
}

// The op's answer is discarded; only the status reaches the caller.
MX_STATUS setRecord(const mx::OpDef& op, const MX_WWN& proxy, const MX_WWN& address, json in)
{
    in["adapter"] = mx::addrText(address);
    json out;
    return mx::call(op, &proxy, in, out);
}

}  // namespace

extern "C" MX_STATUS MX_GetBootParamsX86(MX_WWN proxy, MX_WWN address, MX_BOOT_PARAMS_X86* record)
{
    return mx::guard([&]() -> int {
        json out;
        int status = getRecord(mx::boot::op("GetBootParamsX86"), proxy, address, out);
        // With a null record, a successful call still returns its status and writes nothing.
        if (status != 0 || !record)
            return status;
        MX_BOOT_PARAMS_X86 r;
        // The record is built zeroed on the stack. The caller's record is assigned only after all
        // fields are filled.
        std::memset(&r, 0, sizeof r);
        fillParams(&r, kX86Fields, out.value("params", json::object()));
        const json& devices = mx::arrayAt(out, "devices");
        // The bound on both counts keeps the loop inside bootDevice even if the answer lists fewer
        // or more devices.
        for (size_t n = 0; n < MX_BOOT_DEVICES && n < devices.size(); ++n) {
            wwpnInto(r.bootDevice[n].targetWwpn, devices[n]);
            r.bootDevice[n].dId = static_cast<uint32_t>(num(devices[n], "dId"));
            r.bootDevice[n].lun = static_cast<uint32_t>(num(devices[n], "lun"));
        }
        *record = r;
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_GetBootParamsEFI(MX_WWN proxy, MX_WWN address, MX_BOOT_PARAMS_EFI* record)
{
    return mx::guard([&]() -> int {
        json out;
        int status = getRecord(mx::boot::op("GetBootParamsEFI"), proxy, address, out);
        if (status != 0 || !record)
            return status;
        MX_BOOT_PARAMS_EFI r;
        std::memset(&r, 0, sizeof r);
        fillParams(&r, kEfiFields, out.value("params", json::object()));
        const json& devices = mx::arrayAt(out, "devices");
        for (size_t n = 0; n < MX_BOOT_DEVICES && n < devices.size(); ++n) {
            wwpnInto(r.bootDevice[n].targetWwpn, devices[n]);
            r.bootDevice[n].dId = static_cast<uint32_t>(num(devices[n], "dId"));
            uint64_t lun = num(devices[n], "lun");
            // The 64-bit LUN is split in two: 0x0001000200000000 gives lunHigh 0x00010002 and
            // lunLow 0.
            r.bootDevice[n].lunHigh = static_cast<uint32_t>(lun >> 32);
            r.bootDevice[n].lunLow = static_cast<uint32_t>(lun);
        }
        *record = r;
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_GetBootParamsOB(MX_WWN proxy, MX_WWN address, MX_BOOT_PARAMS_OB* record)
{
    return mx::guard([&]() -> int {
        json out;
        int status = getRecord(mx::boot::op("GetBootParamsOB"), proxy, address, out);
        if (status != 0 || !record)
            return status;
        MX_BOOT_PARAMS_OB r;
        std::memset(&r, 0, sizeof r);
        fillParams(&r, kObFields, out.value("params", json::object()));
        // A missing "device" gives an all-zero device.
        json device = out.value("device", json::object());
        wwpnInto(r.targetWwpn, device);
        r.dId = static_cast<uint32_t>(num(device, "dId"));
        r.lun8 = static_cast<uint32_t>(num(device, "lun8"));
        uint64_t lun = num(device, "lun64");
        r.lunHigh = static_cast<uint32_t>(lun >> 32);
        r.lunLow = static_cast<uint32_t>(lun);
        r.targetId = static_cast<uint32_t>(num(device, "targetId"));
        *record = r;
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_SetBootParamsX86(MX_WWN proxy, MX_WWN address, const MX_BOOT_PARAMS_X86* record)
{
    return mx::guard([&] {
        // A null record asks for initialization: available parameters take their defaults, devices
        // are cleared and locked parameters stay as stored.
        if (!record)
            return setRecord(mx::boot::op("SetBootParamsX86"), proxy, address, json{{"init", true}});
        json devices = json::array();
        // All entries are sent, empty ones included, since setSet wants exactly MX_BOOT_DEVICES
        // and trims trailing empties itself.
        for (const MX_BOOT_DEVICE_X86& d : record->bootDevice)
            devices.push_back({{"targetWwpn", wwpnText(d.targetWwpn)}, {"dId", d.dId}, {"lun", d.lun}});
        return setRecord(mx::boot::op("SetBootParamsX86"), proxy, address,
                         json{{"params", paramsOf(record, kX86Fields)}, {"devices", devices}});
    });
}

extern "C" MX_STATUS MX_SetBootParamsEFI(MX_WWN proxy, MX_WWN address, const MX_BOOT_PARAMS_EFI* record)
{
    return mx::guard([&] {
        if (!record)
            return setRecord(mx::boot::op("SetBootParamsEFI"), proxy, address, json{{"init", true}});
        json devices = json::array();
        // The halves are joined back, and the result is an unsigned value as deviceIn requires:
        // lunHigh 1 and lunLow 5 give 4294967301.
        for (const MX_BOOT_DEVICE_EFI& d : record->bootDevice)
            devices.push_back({{"targetWwpn", wwpnText(d.targetWwpn)},
                               {"dId", d.dId},
                               {"lun", (static_cast<uint64_t>(d.lunHigh) << 32) | d.lunLow}});
        return setRecord(mx::boot::op("SetBootParamsEFI"), proxy, address,
                         json{{"params", paramsOf(record, kEfiFields)}, {"devices", devices}});
    });
}

extern "C" MX_STATUS MX_SetBootParamsOB(MX_WWN proxy, MX_WWN address, const MX_BOOT_PARAMS_OB* record)
{
    return mx::guard([&] {
        if (!record)
            return setRecord(mx::boot::op("SetBootParamsOB"), proxy, address, json{{"init", true}});
        // lun64 is joined from its two halves the same way as EFI LUNs.
        json device = {{"targetWwpn", wwpnText(record->targetWwpn)},
                       {"dId", record->dId},
                       {"lun8", record->lun8},
                       {"lun64", (static_cast<uint64_t>(record->lunHigh) << 32) | record->lunLow},
                       {"targetId", record->targetId}};
        return setRecord(mx::boot::op("SetBootParamsOB"), proxy, address,
                         json{{"params", paramsOf(record, kObFields)}, {"device", device}});
    });
}
