/*
 * Reads a port's FC targets and their LUNs from the JSON model and turns them into what the SCSI
 * layer reports: target lookup by port name, 8-byte FCP LUN conversion, per-view masking flags,
 * bus and target numbers from live bindings, OS mapping entries, fixed-format sense data and the
 * clearing of pending LUN presence. When a key is absent, the readers return a fallback. When a
 * key is present with the wrong type, they throw ModelUnreadable, so a malformed model fails
 * instead of reading as defaults. Masking flags are stored per view, and lunSeen consults only the
 * driver view.
 */
#include "lib/info/targets.h"

#include "lib/core/address.h"
#include "lib/core/attrs.h"
#include "mgmt/mx_config.h"
#include "mgmt/mx_info.h"

#include <cstring>

namespace mx::scsi {

// Every view other than Driver maps to "config".
const char* viewKey(View view) { return view == View::Driver ? "driver" : "config"; }

bool hasFcSide(const PortRef& ref)
{
    return ref && ref.port->is_object() && ref.port->contains("wwpn");
}

const json& targetsOf(const json& port) { return arrayAt(port, "targets"); }

// A non-object container or a missing key returns the fallback. A present value that jsonNumber
// rejects throws instead.
uint64_t u64At(const json& object, const char* key, uint64_t fallback)
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    uint64_t n = 0;
    if (!jsonNumber(*it, n))
        throw ModelUnreadable(std::string("\"") + key + "\" is not a number");
    return n;
}

// Narrows by truncation, so a stored 4294967296 reads as 0.
uint32_t u32At(const json& object, const char* key, uint32_t fallback)
{
    return static_cast<uint32_t>(u64At(object, key, fallback));
}

MX_WWN wwnAt(const json& object, const char* key)
{
    MX_WWN name{};
    if (!object.is_object())
        return name;
    auto it = object.find(key);
    if (it == object.end())
        return name;
    if (!it->is_string() || !parseAddrText(it->get_ref<const std::string&>(), name))
        throw ModelUnreadable(std::string("\"") + key + "\" is not a world wide name");
    return name;
}

uint32_t targetFcId(const json& target) { return u32At(target, "fcid", MX_FCID_NOT_AVAILABLE); }

// A missing "fcid" reads as MX_FCID_NOT_AVAILABLE. Every value except MX_FCID_UNUSED counts as
// logged in.
bool targetLoggedIn(const json& target) { return targetFcId(target) != MX_FCID_UNUSED; }

// Returns the first target whose "wwpn" matches byte for byte, and writes index only on a hit. A
// malformed wwpn in an earlier entry throws before later entries are checked.
const json* findTarget(const json& port, const MX_WWN& wwpn, size_t* index)
{
    const json& targets = targetsOf(port);
    for (size_t i = 0; i < targets.size(); ++i) {
        MX_WWN t = wwnAt(targets[i], "wwpn");
        if (std::memcmp(t.wwn, wwpn.wwn, 8) == 0) {
            if (index)
                *index = i;
            return &targets[i];
        }
    }
    return nullptr;
}

// hexBytes must yield exactly 8 bytes. On failure lun is left untouched.
bool lun8FromText(const std::string& text, Lun8& lun)
{
    std::vector<uint8_t> bytes;
    if (!hexBytes(text, bytes) || bytes.size() != 8)
        return false;
    std::memcpy(lun.data(), bytes.data(), 8);
    return true;
}

// Writes lowercase hex, two digits per byte, for 16 characters. For example, bytes 0x40, 0x01 and
// six zeros give "4001000000000000".
std::string lun8Text(const Lun8& lun)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : lun) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// An explicit "fcpLun" string wins. Otherwise the numeric "lun" (default 0) is encoded. For
// example, lun 7 gives bytes 00 07, and lun 300 (0x12C) gives byte 0 = 0x40|0x01 = 0x41 and byte 1
// = 0x2C.
Lun8 fcpLunOf(const json& lun)
{
    Lun8 fcp{};
    if (auto it = lun.find("fcpLun"); it != lun.end()) {
        if (!it->is_string() || !lun8FromText(it->get_ref<const std::string&>(), fcp))
            throw ModelUnreadable("\"fcpLun\" is not an 8-byte LUN");
        return fcp;
    }
    uint32_t n = u32At(lun, "lun", 0);
    if (n < 256) {
        fcp[1] = static_cast<uint8_t>(n);  // peripheral device addressing
    } else {
        fcp[0] = static_cast<uint8_t>(0x40 | ((n >> 8) & 0x3F));  // flat space addressing
        fcp[1] = static_cast<uint8_t>(n & 0xFF);
    }
    return fcp;
}

// Reads only bytes 0 and 1: 0x41, 0x2C gives (0x01 << 8) + 0x2C = 300. Bytes 2 to 7 and the top
// two bits of byte 0 are ignored, so different FCP LUNs can share one OS LUN.
uint32_t osLunOf(const Lun8& fcp) { return (static_cast<uint32_t>(fcp[0] & 0x3F) << 8) + fcp[1]; }

// Each LUN is decoded while searching, so a malformed LUN before the match throws.
const json* findLun(const json& target, const Lun8& fcpLun, size_t* index)
{
    const json& luns = arrayAt(target, "luns");
    for (size_t i = 0; i < luns.size(); ++i)
        if (fcpLunOf(luns[i]) == fcpLun) {
            if (index)
                *index = i;
            return &luns[i];
        }
    return nullptr;
}

const json* findLunByOsLun(const json& target, uint64_t osLun, size_t* index)
{
    const json& luns = arrayAt(target, "luns");
    for (size_t i = 0; i < luns.size(); ++i)
        if (osLunOf(fcpLunOf(luns[i])) == osLun) {
            if (index)
                *index = i;
            return &luns[i];
        }
    return nullptr;
}

// ---- masking --------------------------------------------------------------------------

bool flagIn(const json& object, const char* key, View view, bool fallback)
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    // Flags are objects keyed by view, for example {"driver": true, "config": false}. A missing
    // view gives the fallback, but a non-boolean value throws.
    if (!it->is_object())
        throw ModelUnreadable(std::string("\"") + key + "\" is not an object");
    auto v = it->find(viewKey(view));
    if (v == it->end())
        return fallback;
    if (!v->is_boolean())
        throw ModelUnreadable(std::string("\"") + key + "\" holds a value that is not true or false");
    return v->get<bool>();
}

// A missing or non-object entry is replaced by a fresh object. An existing object keeps the other
// view's setting.
void setFlagIn(json& object, const char* key, View view, bool value)
{
    json& flags = object[key];
    if (!flags.is_object())
        flags = json::object();
    flags[viewKey(view)] = value;
}

// Without a "lunMasking" section, the HBA level counts as unmasked, while target and LUN flags
// default to masked.
bool hbaUnmasked(const json& port, View view)
{
    auto it = port.find("lunMasking");
    return it == port.end() ? true : flagIn(*it, "hbaUnmasked", view, true);
}

uint8_t levelBits(const json& port, const json& target, View view)
{
    uint8_t bits = 0;
    if (hbaUnmasked(port, view))
        bits |= MX_UNMASK_HBA;
    if (flagIn(target, "targetUnmasked", view, false))
        bits |= MX_UNMASK_TARGET;
    return bits;
}

// Bits accumulate level by level, and lunSeen only asks whether any bit is set. With no masking
// data at all, MX_UNMASK_HBA alone makes every present LUN seen.
uint8_t maskByte(const json& port, const json& target, const json& lun, View view)
{
    uint8_t bits = levelBits(port, target, view);
    if (flagIn(lun, "unmasked", view, false))
        bits |= MX_UNMASK_LUN;
    return bits;
}

// An absent "present" key means present, and rediscoverAll erases the key to restore that default.
bool lunPresent(const json& lun)
{
    auto it = lun.find("present");
    if (it == lun.end())
        return true;
    if (!it->is_boolean())
        throw ModelUnreadable("\"present\" is not true or false");
    return it->get<bool>();
}

bool lunSeen(const json& port, const json& target, const json& lun)
{
    return lunPresent(lun) && maskByte(port, target, lun, View::Driver) != 0;
}

// ---- SCSI addresses -------------------------------------------------------------------

bool bindingNames(const json& binding, const json& target)
{
    // The binding type decides what identifies the target: its FC ID, port name or node name. Any
    // other type, including a missing "type" read as 0, gives no match.
    uint32_t type = u32At(binding, "type", 0);
    switch (type) {
    case MX_BINDTYPE_D_ID:
        return u32At(binding, "did", MX_FCID_UNUSED) == targetFcId(target);
    case MX_BINDTYPE_WWPN: {
        MX_WWN a = wwnAt(binding, "wwpn"), b = wwnAt(target, "wwpn");
        return std::memcmp(a.wwn, b.wwn, 8) == 0;
    }
    case MX_BINDTYPE_WWNN: {
        MX_WWN a = wwnAt(binding, "wwnn"), b = wwnAt(target, "wwnn");
        return std::memcmp(a.wwn, b.wwn, 8) == 0;
    }
    default:
        return false;
    }
}

// The first live binding with status 0 that names the target supplies bus and target, each
// defaulting to 0. Without such a binding, the target's own scsiBus and scsiTarget are used,
// falling back to MX_SCSI_NOT_AVAILABLE.
void scsiAddress(const json& port, const json& target, uint32_t& bus, uint32_t& scsiTarget)
{
    if (auto b = port.find("binding"); b != port.end() && b->is_object())
        for (const json& entry : arrayAt(*b, "live"))
            if (u32At(entry, "status", 0) == 0 && bindingNames(entry, target)) {
                bus = u32At(entry, "bus", 0);
                scsiTarget = u32At(entry, "target", 0);
                return;
            }
    bus = u32At(target, "scsiBus", MX_SCSI_NOT_AVAILABLE);
    scsiTarget = u32At(target, "scsiTarget", MX_SCSI_NOT_AVAILABLE);
}

// ---- the OS mapping -------------------------------------------------------------------

void appendMapping(const json& port, const json& target, json& entries)
{
    // A target whose FC ID is MX_FCID_UNUSED keeps the not-available bus and target and lists no
    // LUNs.
    uint32_t fcid = targetFcId(target);
    MX_WWN wwpn = wwnAt(target, "wwpn");
    // A missing node name becomes eight 0xFF bytes, while a missing wwpn gives a value-initialized
    // name.
    MX_WWN wwnn = target.contains("wwnn") ? wwnAt(target, "wwnn") : MX_WWN{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    uint32_t bus = MX_SCSI_NOT_AVAILABLE, scsiTarget = MX_SCSI_NOT_AVAILABLE;
    if (fcid != MX_FCID_UNUSED)
        scsiAddress(port, target, bus, scsiTarget);
    auto entry = [&](const std::string& device, uint32_t osLun, const Lun8& fcpLun) {
        entries.push_back(json{{"osDeviceName", device},
                               {"bus", bus},
                               {"target", scsiTarget},
                               {"osLun", osLun},
                               {"fcid", fcid},
                               {"wwnn", addrText(wwnn)},
                               {"wwpn", addrText(wwpn)},
                               {"fcpLun", lun8Text(fcpLun)}});
    };
    size_t before = entries.size();
    if (fcid != MX_FCID_UNUSED)
        for (const json& lun : arrayAt(target, "luns")) {
            if (!lunSeen(port, target, lun))
                continue;
            Lun8 fcp = fcpLunOf(lun);
            entry(lun.value("osDeviceName", std::string()), osLunOf(fcp), fcp);
        }
    // Each target yields at least one entry. If no LUN was listed, a placeholder with an empty
    // device name, OS LUN 0 and a zeroed FCP LUN is added.
    if (entries.size() == before)
        entry(std::string(), 0, Lun8{});
}

// ---- sense data -----------------------------------------------------------------------

json checkCondition(const json& object, const char* command)
{
    // Returns null when no condition is configured for this command name. A configured one is
    // masked to a key of 0 to 15 and asc and ascq of 0 to 255, with the key defaulting to 5.
    auto cc = object.find("checkCondition");
    if (cc == object.end() || !cc->is_object())
        return nullptr;
    auto it = cc->find(command);
    if (it == cc->end() || it->is_null())
        return nullptr;
    if (!it->is_object())
        throw ModelUnreadable("a check condition is not an object");
    return json{{"key", u32At(*it, "key", 5) & 0x0F}, {"asc", u32At(*it, "asc", 0) & 0xFF},
                {"ascq", u32At(*it, "ascq", 0) & 0xFF}};
}

json senseNoSuchLun() { return json{{"key", 5}, {"asc", 0x25}, {"ascq", 0}}; }
json senseInvalidCommand() { return json{{"key", 5}, {"asc", 0x20}, {"ascq", 0}}; }

std::vector<uint8_t> senseBytes(const json& sense)
{
    // The 18 bytes are the 8-byte header plus the additional length of 10 set below. A non-object
    // sense, such as checkCondition's null, leaves key, asc and ascq at 0.
    std::vector<uint8_t> b(18, 0);
    b[0] = 0x70;  // current error, fixed format
    b[7] = 10;    // additional sense length
    if (sense.is_object()) {
        b[2] = static_cast<uint8_t>(sense.value("key", 0u) & 0x0F);
        b[12] = static_cast<uint8_t>(sense.value("asc", 0u));
        b[13] = static_cast<uint8_t>(sense.value("ascq", 0u));
    }
    return b;
}

// ---- reboot ---------------------------------------------------------------------------

void rediscoverAll(ModelEdit& model)
{
    // A read-only pass over each adapter first looks for any LUN marked not present. Only then is
    // that adapter taken through adapterMutable and every "present" key erased, so adapters with
    // nothing pending are never edited.
    for (size_t a = 0; a < model.adapterCount(); ++a) {
        bool waiting = false;
        for (const json& port : arrayAt(model.adapter(a), "ports"))
            for (const json& target : targetsOf(port))
                for (const json& lun : arrayAt(target, "luns"))
                    waiting = waiting || !lunPresent(lun);
        if (!waiting)
            continue;
        // Only object LUNs inside array lists are edited. Other shapes are left as they are.
        for (json& port : model.adapterMutable(a)["ports"])
            if (auto t = port.find("targets"); t != port.end() && t->is_array())
                for (json& target : *t)
                    if (auto l = target.find("luns"); l != target.end() && l->is_array())
                        for (json& lun : *l)
                            if (lun.is_object())
                                lun.erase("present");
    }
}

}  // namespace mx::scsi
