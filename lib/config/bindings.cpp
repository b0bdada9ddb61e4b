// Persistent binding in the host model: a port's "binding" section (FC and FCoE ports)
//
//   "binding": {
//     "capabilities": "0x1c07",                     binding flags the driver can use
//     "support": {"config": "0x1002", "live": "0x1002"},
//     "range": {"busLow": 0, "busHigh": 0, "targetLow": 0, "targetHigh": 511},
//     "config": [ENTRY...],                         kept across reboots
//     "live": [ENTRY...]                            in effect now
//   }
//   ENTRY: {"type": 2, "wwpn": "50:06:..."}  (type 1 "did": "0x010400", type 4 "wwnn")
//          with "bus", "target", "osLun" (0 when absent) and "status" (an entry the
//          driver could not take: non-zero)
//
// A live binding gives the target it names its SCSI bus and target number (targets.h).
// A reboot makes the configuration live: its bindings and its support word.
#include "lib/config/bindings.h"

#include "lib/core/records.h"
#include "lib/info/targets.h"
#include "mgmt/mx_config.h"

#include <cstring>

namespace mx::config {

using namespace mx::scsi;

namespace {

// The port's binding section; `status` says why there is none.
const json* bindingSection(const PortRef& ref, int& status)
{
    // Checked in this order: no port gives MX_ERR_NO_SUCH_ADAPTER, a port without an FC side gives
    // MX_ERR_FUNCTION_NOT_SUPPORTED, and a port without a "binding" object gives
    // MX_ERR_NOT_SUPPORTED.
    status = 0;
    if (!ref) {
        status = MX_ERR_NO_SUCH_ADAPTER;
        return nullptr;
    }
    if (!hasFcSide(ref)) {
        status = MX_ERR_FUNCTION_NOT_SUPPORTED;
        return nullptr;
    }
    auto it = ref.port->find("binding");
    if (it == ref.port->end() || !it->is_object()) {
        status = MX_ERR_NOT_SUPPORTED;
        return nullptr;
    }
    return &*it;
}

// Any source other than the live one reads the configuration.
const char* sourceKey(uint32_t source) { return source == MX_BIND_SOURCE_LIVE ? "live" : "config"; }

// A missing "support" object or source key gives 0.
uint32_t supportWord(const json& section, const char* source) { return u32At(section.value("support", json::object()), source, 0); }

// The key that holds the id of a bind type.
const char* idKey(uint32_t type)
{
    switch (type) {
    case MX_BINDTYPE_D_ID: return "did";
    case MX_BINDTYPE_WWPN: return "wwpn";
    case MX_BINDTYPE_WWNN: return "wwnn";
    default: return nullptr;
    }
}

// Two entries name the same target the same way.
bool sameId(const json& a, const json& b)
{
    // The types must match. D_ID entries compare their "did"; name types compare 8 bytes. An
    // unknown type is never the same as anything, so such an entry is never replaced or matched.
    uint32_t type = u32At(a, "type", 0);
    if (type != u32At(b, "type", 0))
        return false;
    if (type == MX_BINDTYPE_D_ID)
        return u32At(a, "did", 0) == u32At(b, "did", 1);
    const char* key = idKey(type);
    if (!key)
        return false;
    MX_WWN x = wwnAt(a, key), y = wwnAt(b, key);
    return std::memcmp(x.wwn, y.wwn, 8) == 0;
}

bool sameAddress(const json& a, const json& b)
{
    // An absent bus or target counts as 0 on both sides.
    return u32At(a, "bus", 0) == u32At(b, "bus", 0) && u32At(a, "target", 0) == u32At(b, "target", 0);
}

// The logged-in target an entry names, or nullptr.
const json* namedTarget(const json& port, const json& entry)
{
    // Returns the first logged-in target that bindingNames pairs with the entry. A target that is
    // not logged in is never named.
    for (const json& target : targetsOf(port))
        if (targetLoggedIn(target) && bindingNames(entry, target))
            return &target;
    return nullptr;
}

// Starts from the stored id. For a logged-in named target it overwrites fcid, wwpn and, when
// known, wwnn from the target, so the answer carries every id the target has. osDeviceName comes
// from the target's first LUN only.
json answerEntry(const json& port, const json& entry)
{
    uint32_t type = u32At(entry, "type", 0);
    json e{{"type", type},
           {"bus", u32At(entry, "bus", 0)},
           {"target", u32At(entry, "target", 0)},
           {"osLun", u32At(entry, "osLun", 0)},
           {"status", u32At(entry, "status", 0)}};
    e["fcid"] = type == MX_BINDTYPE_D_ID ? u32At(entry, "did", 0) : 0u;
    if (type == MX_BINDTYPE_WWPN)
        e["wwpn"] = addrText(wwnAt(entry, "wwpn"));
    if (type == MX_BINDTYPE_WWNN)
        e["wwnn"] = addrText(wwnAt(entry, "wwnn"));
    if (const json* target = namedTarget(port, entry)) {
        e["fcid"] = targetFcId(*target);
        e["wwpn"] = addrText(wwnAt(*target, "wwpn"));
        if (target->contains("wwnn"))
            e["wwnn"] = addrText(wwnAt(*target, "wwnn"));
        const json& luns = arrayAt(*target, "luns");
        if (!luns.empty())
            e["osDeviceName"] = luns[0].value("osDeviceName", std::string());
    }
    return e;
}

// The entry a request describes, in the model's form; false for an unknown bind type.
bool requestEntry(const json& in, json& entry)
{
    // A missing entry object throws BadInput. An unknown type returns false and leaves `entry`
    // untouched. A name is stored after a round trip through parseAddrText and addrText, so it
    // compares equal to names written the same way. bus, target and osLun are read from the
    // request.
    auto it = in.find("entry");
    if (it == in.end() || !it->is_object())
        throw BadInput("entry is not an object");
    const json& e = *it;
    uint32_t type = inputUint(e, "type");
    const char* key = idKey(type);
    if (!key)
        return false;
    entry = json{{"type", type}};
    if (type == MX_BINDTYPE_D_ID) {
        entry["did"] = inputUint(e, "did");
    } else {
        MX_WWN name{};
        if (!parseAddrText(inputText(e, key), name))
            throw BadInput(std::string(key) + " is not a world wide name");
        entry[key] = addrText(name);
    }
    entry["bus"] = inputUint(e, "bus");
    entry["target"] = inputUint(e, "target");
    entry["osLun"] = inputUint(e, "osLun");
    return true;
}

bool inRange(const json& section, const json& entry)
{
    // An absent range allows only bus 0 and targets 0 to 255. With the range in the layout above,
    // bus 0 target 511 passes and bus 1 fails.
    const json range = section.value("range", json::object());
    uint32_t bus = u32At(entry, "bus", 0), target = u32At(entry, "target", 0);
    return bus >= u32At(range, "busLow", 0) && bus <= u32At(range, "busHigh", 0) &&
           target >= u32At(range, "targetLow", 0) && target <= u32At(range, "targetHigh", 255);
}

// Another binding of the list uses the entry's bus and target.
bool addressTaken(const json& list, const json& entry)
{
    // Only a different target at the same bus and target clashes. Example: the list has wwpn A at
    // 0/5; a request for B at 0/5 is taken, while A at 0/5 is not, since putEntry will replace it.
    for (const json& other : arrayOrEmpty(list))
        if (sameAddress(other, entry) && !sameId(other, entry))
            return true;
    return false;
}

// Another logged-in target is at the entry's bus and target now.
bool addressMappedToOther(const json& port, const json& entry, const json* named)
{
    // The named target itself is skipped, so a target already at the requested address does not
    // clash with itself. scsiAddress gives each target its current bus and target.
    for (const json& target : targetsOf(port)) {
        if (&target == named || !targetLoggedIn(target))
            continue;
        uint32_t bus = 0, scsiTarget = 0;
        scsiAddress(port, target, bus, scsiTarget);
        if (bus == u32At(entry, "bus", 0) && scsiTarget == u32At(entry, "target", 0))
            return true;
    }
    return false;
}

// Puts the entry in a list, in place of one that names the same target.
void putEntry(json& list, const json& entry)
{
    // A missing or non-list value becomes an empty list first. Replacing the first same-id entry
    // keeps at most one binding per target in a list, so moving a target to a new address replaces
    // its old entry.
    if (!list.is_array())
        list = json::array();
    for (json& other : list)
        if (sameId(other, entry)) {
            other = entry;
            return;
        }
    list.push_back(entry);
}

}  // namespace

int getBindingCapability(const Model& model, const json& in, json& out)
{
    int status = 0;
    const json* section = bindingSection(inputPort(model, in), status);
    if (!section)
        return status;
    out["flags"] = u32At(*section, "capabilities", 0);
    return 0;
}

int getBindingSupport(const Model& model, const json& in, json& out)
{
    int status = 0;
    const json* section = bindingSection(inputPort(model, in), status);
    if (!section)
        return status;
    // The `source` request value picks which support word is read.
    out["flags"] = supportWord(*section, sourceKey(inputUint(in, "source")));
    return 0;
}

int setBindingSupport(ModelEdit& model, const json& in, json&)
{
    PortRef ref = inputPort(model, in);
    int status = 0;
    const json* section = bindingSection(ref, status);
    if (!section)
        return status;
    uint32_t flags = inputUint(in, "flags");
    // Zero, or any bit the port lacks, gives MX_ERR_NOT_SUPPORTED. With capabilities 0x1c07, flags
    // 0x1002 pass, since 0x1002 & ~0x1c07 is 0, while 0x0008 fails. Only the config word is
    // written; rebootBindings copies it to live.
    if (flags == 0 || (flags & ~u32At(*section, "capabilities", 0)) != 0)
        return MX_ERR_NOT_SUPPORTED;
    json& support = (*model.portMutable(ref).port)["binding"]["support"];
    if (!support.is_object())
        support = json::object();
    support["config"] = flags;
    return 0;
}

int getPersistentBinding(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    int status = 0;
    const json* section = bindingSection(ref, status);
    if (!section)
        return status;
    json entries = json::array();
    // Each stored entry of the chosen list is answered with the ids of the target it names.
    for (const json& entry : arrayAt(*section, sourceKey(inputUint(in, "source"))))
        entries.push_back(answerEntry(*ref.port, entry));
    out["entries"] = std::move(entries);
    return 0;
}

int getRangeValue(const Model& model, const json& in, json& out)
{
    int status = 0;
    const json* section = bindingSection(inputPort(model, in), status);
    if (!section)
        return status;
    // Absent bounds read with the same defaults inRange uses.
    const json range = section->value("range", json::object());
    out = json{{"busLow", u32At(range, "busLow", 0)},
               {"busHigh", u32At(range, "busHigh", 0)},
               {"targetLow", u32At(range, "targetLow", 0)},
               {"targetHigh", u32At(range, "targetHigh", 255)}};
    return 0;
}

int setPersistentBinding(ModelEdit& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    int status = 0;
    const json* section = bindingSection(ref, status);
    if (!section)
        return status;
    uint32_t scope = inputUint(in, "scope");
    if (scope < MX_BIND_SCOPE_PERMANENT || scope > MX_BIND_SCOPE_BOTH)
        return MX_ERR_INVALID_ARG;
    // Any scope other than immediate is written to the configuration; any scope other than
    // permanent also tries to go live.
    bool config = scope != MX_BIND_SCOPE_IMMEDIATE;
    bool live = scope != MX_BIND_SCOPE_PERMANENT;
    // Per-entry refusals come back in entryStatus while the operation itself returns 0; entryCall
    // writes that status into the caller's entry.
    auto outcome = [&](int entryStatus) {
        out["entryStatus"] = entryStatus;
        return 0;
    };

    json entry;
    // The bind type is tested as a bit of the capabilities word; an unknown type fails here as
    // well.
    if (!requestEntry(in, entry) || (u32At(entry, "type", 0) & u32At(*section, "capabilities", 0)) == 0)
        return outcome(MX_ERR_NOT_SUPPORTED);
    if (!inRange(*section, entry))
        return outcome(MX_ERR_INVALID_ARG);
    const json* named = namedTarget(*ref.port, entry);
    // The configuration is checked only against its own list. Going live also checks the live list
    // and any other logged-in target already at that address.
    if ((config && addressTaken(section->value("config", json()), entry)) ||
        (live && (addressTaken(section->value("live", json()), entry) || addressMappedToOther(*ref.port, entry, named))))
        return outcome(MX_BIND_DUPLICATE);

    // Live now only when the target is not mapped elsewhere by the OS.
    int entryStatus = 0;
    if (live) {
        uint32_t bus = MX_SCSI_NOT_AVAILABLE, scsiTarget = MX_SCSI_NOT_AVAILABLE;
        if (named)
            scsiAddress(*ref.port, *named, bus, scsiTarget);
        bool unmapped = bus == MX_SCSI_NOT_AVAILABLE || scsiTarget == MX_SCSI_NOT_AVAILABLE;
        // If the target is absent, a permanent-and-live request is kept in the configuration with
        // MX_BIND_PENDING_ABSENT, while an immediate-only request fails with
        // MX_ERR_NO_SUCH_TARGET. If the target is at another address, the same split gives
        // PENDING_MAPPED or TARGET_MAPPED. An unmapped target, or one already at the requested
        // address, goes live.
        if (!named)
            entryStatus = config ? int(MX_BIND_PENDING_ABSENT) : int(MX_ERR_NO_SUCH_TARGET);
        else if (!unmapped && (bus != u32At(entry, "bus", 0) || scsiTarget != u32At(entry, "target", 0)))
            entryStatus = config ? MX_BIND_PENDING_MAPPED : MX_BIND_TARGET_MAPPED;
        // An immediate-only request that cannot go live changes nothing.
        if (!config && entryStatus != 0)
            return outcome(entryStatus);
    }
    // The model is edited only after every check has passed.
    json& changing = (*model.portMutable(ref).port)["binding"];
    if (config)
        putEntry(changing["config"], entry);
    // A pending status still records the configuration entry, but it keeps the entry out of the
    // live list.
    if (live && entryStatus == 0)
        putEntry(changing["live"], entry);
    return outcome(entryStatus);
}

int removePersistentBinding(ModelEdit& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    int status = 0;
    const json* section = bindingSection(ref, status);
    if (!section)
        return status;
    json entry;
    bool known = requestEntry(in, entry);
    // Removal needs both the same id and the same address. The same target bound at another
    // address is neither found nor removed.
    auto matches = [&](const json& other) { return sameId(other, entry) && sameAddress(other, entry); };
    bool found = false;
    // Both lists are searched, and matching entries are removed from both; no scope applies here.
    // An unknown bind type is never found.
    for (const char* list : {"config", "live"})
        for (const json& other : arrayAt(*section, list))
            found = found || (known && matches(other));
    // The not-found result goes in entryStatus, with operation status 0.
    if (!found) {
        out["entryStatus"] = MX_BIND_NOT_FOUND;
        return 0;
    }
    json& changing = (*model.portMutable(ref).port)["binding"];
    for (const char* list : {"config", "live"}) {
        json& entries = changing[list];
        if (!entries.is_array())
            continue;
        json kept = json::array();
        for (json& other : entries)
            if (!matches(other))
                kept.push_back(std::move(other));
        entries = std::move(kept);
    }
    out["entryStatus"] = 0;
    return 0;
}

int removeAllPersistentBindings(ModelEdit& model, const json& in, json&)
{
    PortRef ref = inputPort(model, in);
    int status = 0;
    if (!bindingSection(ref, status))
        return status;
    (*model.portMutable(ref).port)["binding"]["config"] = json::array();
    return 0;
}

void rebootBindings(ModelEdit& model)
{
    for (size_t a = 0; a < model.adapterCount(); ++a) {
        // An adapter whose ports all have live equal to config, in both bindings and support
        // words, is not opened for editing at all.
        bool waiting = false;
        for (const json& port : arrayAt(model.adapter(a), "ports"))
            if (auto b = port.find("binding"); b != port.end() && b->is_object()) {
                json support = b->value("support", json::object());
                waiting = waiting || b->value("config", json::array()) != b->value("live", json::array()) ||
                          support.value("config", json()) != support.value("live", json());
            }
        if (!waiting)
            continue;
        // Every port with a binding section gets its configuration bindings as live. Its support
        // word is copied only when a config word exists.
        for (json& port : model.adapterMutable(a)["ports"])
            if (auto b = port.find("binding"); b != port.end() && b->is_object()) {
                (*b)["live"] = b->value("config", json::array());
                if (auto s = b->find("support"); s != b->end() && s->is_object() && s->contains("config"))
                    (*s)["live"] = (*s)["config"];
            }
    }
}

}  // namespace mx::config

// ---- the library calls ------------------------------------------------------------------

namespace {

using mx::json;

json portRequest(const MX_WWN& address) { return json{{"adapter", mx::addrText(address)}}; }

// A null `flags` gives MX_ERR_INVALID_ARG. *flags is written only when the call succeeds.
MX_STATUS flagsCall(const mx::OpDef& op, const MX_WWN& proxy, const json& in, uint32_t* flags)
{
    if (!flags)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(op, &proxy, in, out);
        if (status == 0)
            *flags = static_cast<uint32_t>(mx::outNumber(out, "flags"));
        return status;
    });
}

// The first entry of a caller's one-entry list as a request.
json entryRequest(const void* list)
{
    // Only the entry right after MX_BINDING_LIST_HEADER is read. The id field sent depends on the
    // type; an unknown type sends none, so a set gets MX_ERR_NOT_SUPPORTED and a removal gets
    // MX_BIND_NOT_FOUND in entryStatus.
    MX_BINDING_ENTRY e;
    std::memcpy(&e, static_cast<const uint8_t*>(list) + MX_BINDING_LIST_HEADER, sizeof e);
    json r{{"type", e.bindType}, {"bus", e.scsiBus}, {"target", e.scsiTarget}, {"osLun", e.scsiOsLun}};
    MX_WWN name{};
    switch (e.bindType) {
    case MX_BINDTYPE_D_ID: r["did"] = e.fcId; break;
    case MX_BINDTYPE_WWPN: std::memcpy(name.wwn, e.portWWN, 8); r["wwpn"] = mx::addrText(name); break;
    case MX_BINDTYPE_WWNN: std::memcpy(name.wwn, e.nodeWWN, 8); r["wwnn"] = mx::addrText(name); break;
    default: break;
    }
    return r;
}

// Runs a set or remove of a one-entry list and writes the entry's status back.
MX_STATUS entryCall(const mx::OpDef& op, const MX_WWN& proxy, json in, void* list)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        uint32_t count = 0;
        // The list's count word must be at least 1; entries after the first are ignored.
        std::memcpy(&count, list, 4);
        if (count < 1)
            return MX_ERR_INVALID_ARG;
        in["entry"] = entryRequest(list);
        json out;
        int status = mx::call(op, &proxy, in, out);
        // On an operation failure the entry's status field is left as it was.
        if (status != 0)
            return status;
        uint32_t entryStatus = static_cast<uint32_t>(mx::outNumber(out, "entryStatus"));
        // entryStatus goes into the first entry's status field, at its offset within
        // MX_BINDING_ENTRY after the header.
        std::memcpy(static_cast<uint8_t*>(list) + MX_BINDING_LIST_HEADER + offsetof(MX_BINDING_ENTRY, status),
                    &entryStatus, 4);
        return MX_OK;
    });
}

}  // namespace

extern "C" MX_STATUS MX_GetBindingCapability(MX_WWN proxy, MX_WWN address, uint32_t* flags)
{
    // Requests are built inside the guard: no exception leaves the library.
    return mx::guard([&]() -> int {
        return flagsCall(mx::config::op("GetBindingCapability"), proxy, portRequest(address), flags);
    });
}

extern "C" MX_STATUS MX_GetBindingSupport(MX_WWN proxy, MX_WWN address, uint32_t source, uint32_t* flags)
{
    // Requests are built inside the guard: no exception leaves the library.
    return mx::guard([&]() -> int {
        json in = portRequest(address);
        in["source"] = source;
        return flagsCall(mx::config::op("GetBindingSupport"), proxy, in, flags);
    });
}

extern "C" MX_STATUS MX_SetBindingSupport(MX_WWN proxy, MX_WWN address, uint32_t flags)
{
    return mx::guard([&] {
        json in = portRequest(address), out;
        in["flags"] = flags;
        return mx::call(mx::config::op("SetBindingSupport"), &proxy, in, out);
    });
}

extern "C" MX_STATUS MX_GetPersistentBinding(MX_WWN proxy, MX_WWN address, uint32_t source, void* list)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json in = portRequest(address), out;
        in["source"] = source;
        int status = mx::call(mx::config::op("GetPersistentBinding"), &proxy, in, out);
        if (status != 0)
            return status;
        // A missing "entries" passes a null json on to fillCountedList.
        return mx::fillCountedList<MX_BINDING_ENTRY>(
            list, MX_BINDING_LIST_HEADER, out.is_object() ? out.value("entries", json()) : json(),
            [](const json& e, MX_BINDING_ENTRY& r) {
                r.bindType = static_cast<uint32_t>(mx::outNumber(e, "type"));
                // An entry that names no logged-in target with LUNs gets an empty device name.
                mx::copyTextField(r.osDeviceName, sizeof r.osDeviceName, mx::outTextOr(e, "osDeviceName", std::string()));
                r.scsiBus = static_cast<uint32_t>(mx::outNumber(e, "bus"));
                r.scsiTarget = static_cast<uint32_t>(mx::outNumber(e, "target"));
                r.scsiOsLun = static_cast<uint32_t>(mx::outNumber(e, "osLun"));
                r.fcId = static_cast<uint32_t>(mx::outNumber(e, "fcid"));
                mx::outName(e, "wwnn", r.nodeWWN);
                mx::outName(e, "wwpn", r.portWWN);
                r.status = static_cast<uint32_t>(mx::outNumber(e, "status"));
            });
    });
}

extern "C" MX_STATUS MX_GetRangeValue(MX_WWN proxy, MX_WWN address, MX_BINDING_RANGE* range)
{
    if (!range)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(mx::config::op("GetRangeValue"), &proxy, portRequest(address), out);
        if (status != 0)
            return status;
        // The bounds are written straight into the caller's record once the call has succeeded.
        range->busLow = static_cast<uint32_t>(mx::outNumber(out, "busLow"));
        range->busHigh = static_cast<uint32_t>(mx::outNumber(out, "busHigh"));
        range->targetLow = static_cast<uint32_t>(mx::outNumber(out, "targetLow"));
        range->targetHigh = static_cast<uint32_t>(mx::outNumber(out, "targetHigh"));
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_SetPersistentBinding(MX_WWN proxy, MX_WWN address, uint32_t scope, void* list)
{
    // Requests are built inside the guard: no exception leaves the library.
    return mx::guard([&]() -> int {
        json in = portRequest(address);
        in["scope"] = scope;
        // The scope travels with the request; entryCall adds the entry and writes its status back.
        return entryCall(mx::config::op("SetPersistentBinding"), proxy, in, list);
    });
}

extern "C" MX_STATUS MX_RemovePersistentBinding(MX_WWN proxy, MX_WWN address, void* list)
{
    // Requests are built inside the guard: no exception leaves the library.
    return mx::guard([&]() -> int {
        return entryCall(mx::config::op("RemovePersistentBinding"), proxy, portRequest(address), list);
    });
}

extern "C" MX_STATUS MX_RemoveAllPersistentBindings(MX_WWN proxy, MX_WWN address)
{
    return mx::guard([&] {
        json out;
        // Only the configuration is cleared; the live bindings change at the next reboot.
        return mx::call(mx::config::op("RemoveAllPersistentBindings"), &proxy, portRequest(address), out);
    });
}
