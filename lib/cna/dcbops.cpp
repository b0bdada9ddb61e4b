// DCB operations over the model and their C entries: the DCB and QCN records, the set
// records, priority-group memberships and bandwidths.
#include "lib/cna/cna_ops.h"
#include "lib/cna/dcb.h"

#include "lib/core/attrs.h"
#include "mgmt/mx_cna.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace mx::cna {
namespace {

// ---- the fields a set operation takes, by name -------------------------------------------
using FieldRef = uint32_t& (*)(DcbSettings&);
// Pairs an input or output name with an accessor that yields a reference to one 32-bit member of
// DcbSettings. The same accessor is used both to read a field (settingsJson) and to write it
// (applyFields).
struct Field {
    const char* key;
    FieldRef ref;
};

// applyFields matches these names by prefix, so each name's leading word decides which set
// operations reach it. For example, "pg15Membership" starts with "pg", so the "pg" prefix in
// setCeeParams also covers it. Likewise "pfcPriorities" falls under "pfc", "qcnCnpv" under "qcn"
// and "dcbxMode" under "dcbx".
const Field kFields[] = {
    {"lldpTxState", [](DcbSettings& s) -> uint32_t& { return s.lldp[0]; }},
    {"lldpRxState", [](DcbSettings& s) -> uint32_t& { return s.lldp[1]; }},
    {"lldpTxPortDesc", [](DcbSettings& s) -> uint32_t& { return s.lldp[2]; }},
    {"lldpTxSysDesc", [](DcbSettings& s) -> uint32_t& { return s.lldp[3]; }},
    {"lldpTxSysName", [](DcbSettings& s) -> uint32_t& { return s.lldp[4]; }},
    {"lldpTxSysCap", [](DcbSettings& s) -> uint32_t& { return s.lldp[5]; }},
    {"dcbxState", [](DcbSettings& s) -> uint32_t& { return s.dcbxState; }},
    {"dcbxMode", [](DcbSettings& s) -> uint32_t& { return s.dcbxMode; }},
    {"pfcPriorities", [](DcbSettings& s) -> uint32_t& { return s.pfcPriorities; }},
    {"pfcEnabled", [](DcbSettings& s) -> uint32_t& { return s.pfc.enabled; }},
    {"pfcWilling", [](DcbSettings& s) -> uint32_t& { return s.pfc.willing; }},
    {"pfcAdvertise", [](DcbSettings& s) -> uint32_t& { return s.pfc.advertise; }},
    {"pgEnabled", [](DcbSettings& s) -> uint32_t& { return s.pg.enabled; }},
    {"pgWilling", [](DcbSettings& s) -> uint32_t& { return s.pg.willing; }},
    {"pgAdvertise", [](DcbSettings& s) -> uint32_t& { return s.pg.advertise; }},
    {"pg15Membership", [](DcbSettings& s) -> uint32_t& { return s.pg15; }},
    {"appEnabled", [](DcbSettings& s) -> uint32_t& { return s.app.enabled; }},
    {"appWilling", [](DcbSettings& s) -> uint32_t& { return s.app.willing; }},
    {"appAdvertise", [](DcbSettings& s) -> uint32_t& { return s.app.advertise; }},
    {"qcnEnabled", [](DcbSettings& s) -> uint32_t& { return s.qcn.enabled; }},
    {"qcnWilling", [](DcbSettings& s) -> uint32_t& { return s.qcn.willing; }},
    {"qcnAdvertise", [](DcbSettings& s) -> uint32_t& { return s.qcn.advertise; }},
    {"qcnCnpv", [](DcbSettings& s) -> uint32_t& { return s.cnpv; }},
};

// Applies the fields of `in` whose names start with one of `prefixes`; a field given as
// kUnchanged is left as it is.
void applyFields(DcbSettings& s, const json& in, std::initializer_list<std::string_view> prefixes)
{
    // The loop walks the table, not the input, so input keys that name no table field are ignored
    // here.
    for (const Field& f : kFields) {
        std::string_view key = f.key;
        // A prefix matches when the key's first p.size() characters equal it. With prefix "pg" and
        // key "pg15Membership", substr(0, 2) is "pg", so the field is wanted.
        bool wanted = std::any_of(prefixes.begin(), prefixes.end(),
                                  [&](std::string_view p) { return key.substr(0, p.size()) == p; });
        // The presence check comes before reading, so a name the input leaves out keeps its
        // current value.
        if (!wanted || !in.contains(f.key))
            continue;
        uint32_t v = inputUint(in, f.key);
        // The C entries always send every field of their record, so a caller keeps a field by
        // passing kUnchanged in it.
        if (v != kUnchanged)
            f.ref(s) = v;
    }
}

// A 32-bit number of a list of the input.
uint32_t listNumber(const json& v, const char* key)
{
    // Accepts an unsigned value up to 0xFFFFFFFF, or a signed integer from 0 to 0xFFFFFFFF.
    // Anything else throws BadInput: -1 fails the lower bound, 4294967296 fails the upper one, and
    // strings or fractions match neither branch.
    if (v.is_number_unsigned() && v.get<uint64_t>() <= 0xFFFFFFFFu)
        return v.get<uint32_t>();
    if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 0xFFFFFFFF)
        return static_cast<uint32_t>(v.get<int64_t>());
    throw BadInput(std::string(key) + " holds a value that is not a 32-bit number");
}

// A list of eight 32-bit values of the input; kUnchanged leaves a group as it is.
void applyGroups(GroupValues& values, const json& in, const char* key)
{
    // A missing key leaves all groups as they are. A present key must be a list of exactly kGroups
    // items, and each item that is kUnchanged keeps that group's value.
    auto it = in.find(key);
    if (it == in.end())
        return;
    if (!it->is_array() || it->size() != kGroups)
        throw BadInput(std::string(key) + " is not a list of eight");
    for (size_t g = 0; g < kGroups; ++g) {
        // A bad item throws after earlier groups were already written, but only into the copy that
        // changeSettings holds, so nothing reaches the model.
        uint32_t v = listNumber((*it)[g], key);
        if (v != kUnchanged)
            values[g] = v;
    }
}

// The application-priority table of the input: [[selector, protocol, bitmap], ...].
void applyEntries(DcbSettings& s, const json& in)
{
    // A present "appEntries" replaces the whole table rather than merging into it. Every row must
    // be a three-item list.
    auto it = in.find("appEntries");
    if (it == in.end())
        return;
    if (!it->is_array() || it->size() > kAppEntries)
        throw BadInput("appEntries is not a list of at most fifteen");
    std::vector<AppEntry> entries;
    for (const json& e : *it) {
        if (!e.is_array() || e.size() != 3)
            throw BadInput("an application entry is not [selector, protocol, priorities]");
        uint32_t v[3];
        for (size_t i = 0; i < 3; ++i)
            v[i] = listNumber(e[i], "appEntries");
        // A row whose protocol is 0 is dropped. So [[1, 5, 8], [0, 0, 0]] stores one entry, and
        // the all-zero rows that entriesOf sends for unused slots vanish.
        if (v[1] != 0)
            entries.push_back({v[0], v[1], v[2]});
    }
    // The table is swapped in only after every row has passed its checks, so a bad row leaves
    // s.entries as it was.
    s.entries = std::move(entries);
}

// Builds the configured-settings output from `s`, plus two limits taken from the port entry:
// pgMaxGroups defaults to kGroups and dcbxMaxVersion to 0 when the entry lacks them. `s` may hold
// defaults rather than the stored settings.
json settingsJson(const DcbSettings& s, const json& entry)
{
    json out;
    // FieldRef needs a non-const DcbSettings, so the fields are read through a copy.
    DcbSettings copy = s;
    for (const Field& f : kFields)
        out[f.key] = f.ref(copy);
    out["pgBandwidth"] = s.bandwidth;
    out["pgMembership"] = s.membership;
    json entries = json::array();
    for (const AppEntry& e : s.entries)
        entries.push_back({e.selector, e.protocol, e.priorities});
    out["appEntries"] = entries;
    const json& pg = entry.contains("pg") ? entry.at("pg") : json::object();
    uint64_t maxGroups = kGroups, maxVersion = 0;
    if (pg.is_object() && pg.contains("maxGroups"))
        jsonNumber(pg.at("maxGroups"), maxGroups);
    const json& dcbx = entry.contains("dcbx") ? entry.at("dcbx") : json::object();
    if (dcbx.is_object() && dcbx.contains("maxVersion"))
        jsonNumber(dcbx.at("maxVersion"), maxVersion);
    out["pgMaxGroups"] = maxGroups;
    out["dcbxMaxVersion"] = maxVersion;
    return out;
}

// Gives the enabled/error/inSync triple shared by the pfc, pg, app and qcn active sections, which
// the C entries read back by these names.
json outcomeJson(const FeatureOutcome& o)
{
    return {{"enabled", o.enabled}, {"error", o.error}, {"inSync", o.inSync}};
}

// The DCB port an operation names.
struct DcbPort {
    PortRef ref;
    // Points into the model's JSON for the port's DCB entry. changeSettings reads it before
    // calling adapterMutable.
    const json* entry = nullptr;
    // Position of the entry in the adapter's "dcb" list. changeSettings and setSwitchPeer use it
    // to find the same entry for writing.
    size_t index = 0;
};

// Checks run in order: an unknown port gives MX_ERR_NO_SUCH_ADAPTER, a port without a DCB entry
// gives MX_ERR_NOT_SUPPORTED, and a boolean true "hostManaged" gives MX_ERR_DCB_HOST_MANAGED. Only
// a boolean true blocks; a value such as 1 does not. Getters call this too, so they refuse
// host-managed ports as well.
int findDcbPort(const Model& model, const json& in, DcbPort& p)
{
    p.ref = inputPort(model, in);
    if (!p.ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    p.entry = dcbEntry(p.ref, &p.index);
    if (!p.entry)
        return MX_ERR_NOT_SUPPORTED;
    if (auto it = p.entry->find("hostManaged"); it != p.entry->end() && it->is_boolean() && it->get<bool>())
        return MX_ERR_DCB_HOST_MANAGED;
    return 0;
}

// Yields 0 when the entry has no "dcbx" object or that object has no "maxVersion".
uint32_t maxVersionOf(const json& entry)
{
    uint64_t v = 0;
    if (auto d = entry.find("dcbx"); d != entry.end() && d->is_object())
        if (auto it = d->find("maxVersion"); it != d->end())
            jsonNumber(*it, v);
    return static_cast<uint32_t>(v);
}

// Negotiates from the stored settings, the DCBX maximum version and the "switch" peer section that
// setSwitchPeer keeps, using a null JSON value when no peer is stored. The result is recomputed on
// each call and never stored.
Operational operational(const DcbPort& p)
{
    const json& peer = p.entry->contains("switch") ? p.entry->at("switch") : json();
    return negotiate(settingsFromJson(*p.entry), maxVersionOf(*p.entry), peerFromJson(peer));
}

// Reads the port's settings, lets `change` change them, and stores them when they still
// hold to the port's rules.
template <class Change>
int changeSettings(ModelEdit& model, const json& in, Change&& change)
{
    // Steps run in order: find the port, apply the change, validate, then store. Any nonzero
    // status or exception before storeSettings leaves the model unchanged, because `s` is a copy.
    DcbPort p;
    if (int status = findDcbPort(model, in, p))
        return status;
    DcbSettings s = settingsFromJson(*p.entry);
    if (int status = change(p, s))
        return status;
    // Validation sees the whole result, so each set operation is checked against the port's rules,
    // including whether the PG15 feature is on.
    if (int status = validateSettings(s, featureOn(p.ref, MX_FEATURE_PG15)))
        return status;
    // The entry is looked up again through adapterMutable with the saved index, because p.entry is
    // read-only.
    json& entry = model.adapterMutable(p.ref.adapterIndex).at("dcb").at(p.index);
    storeSettings(entry, s);
    return 0;
}

// The adapter's defaults for the port: its "defaults" section, else the built-in ones. A
// section {"status": N} stands for an adapter that cannot give them (status N).
int defaultSettings(const json& entry, DcbSettings& s)
{
    // A missing or non-object "defaults" section yields builtinDefaults().
    auto d = entry.find("defaults");
    if (d == entry.end() || !d->is_object()) {
        s = builtinDefaults();
        return 0;
    }
    // The status is returned as given. A status of 0 therefore returns success without touching
    // `s`, so the caller keeps the configured settings.
    if (auto st = d->find("status"); st != d->end())
        return st->get<int>();
    s = settingsFromJson(*d);
    return 0;
}

// Ports without the QCN feature get MX_ERR_FUNCTION_NOT_SUPPORTED.
int noQcn(const DcbPort& p) { return featureOn(p.ref, MX_FEATURE_QCN) ? 0 : MX_ERR_FUNCTION_NOT_SUPPORTED; }

}  // namespace

// With "defaults" set to 1, the top-level fields report the adapter's defaults. The "active"
// section is still negotiated from the stored settings, and pgMaxGroups and dcbxMaxVersion still
// come from the port entry.
int getCeeParams(const Model& model, const json& in, json& out)
{
    DcbPort p;
    if (int status = findDcbPort(model, in, p))
        return status;
    DcbSettings configured = settingsFromJson(*p.entry);
    // Any "defaults" value other than 1, or a missing one, reports the configured settings.
    if (in.contains("defaults") && inputUint(in, "defaults") == 1) {
        if (int status = defaultSettings(*p.entry, configured))
            return status;
    }
    out = settingsJson(configured, *p.entry);
    Operational op = operational(p);
    out["dcbxOperVersion"] = op.dcbxOperVersion;
    json active;
    active["pfc"] = outcomeJson(op.pfc);
    active["pfc"]["priorities"] = op.pfcPriorities;
    active["pg"] = outcomeJson(op.pg);
    active["pg"]["bandwidth"] = op.bandwidth;
    active["pg"]["membership"] = op.membership;
    active["pg"]["pg15"] = op.pg15;
    active["app"] = outcomeJson(op.app);
    json entries = json::array();
    for (const AppEntry& e : op.entries)
        entries.push_back({e.selector, e.protocol, e.priorities});
    active["app"]["entries"] = entries;
    out["active"] = active;
    return 0;
}

// The prefixes cover every table name except the qcn ones, so QCN fields in the input are ignored
// here. The steps run as fields, then group lists, then table; a throw in a later step discards
// the earlier ones along with the copy.
int setCeeParams(ModelEdit& model, const json& in, json&)
{
    return changeSettings(model, in, [&](const DcbPort&, DcbSettings& s) {
        applyFields(s, in, {"lldp", "dcbx", "pfc", "pg", "app"});
        applyGroups(s.bandwidth, in, "pgBandwidth");
        applyGroups(s.membership, in, "pgMembership");
        applyEntries(s, in);
        return 0;
    });
}

// The QCN feature check comes after the port lookup, so an unknown, unsupported or host-managed
// port reports that first.
int getQcnParams(const Model& model, const json& in, json& out)
{
    DcbPort p;
    if (int status = findDcbPort(model, in, p))
        return status;
    if (int status = noQcn(p))
        return status;
    DcbSettings configured = settingsFromJson(*p.entry);
    if (in.contains("defaults") && inputUint(in, "defaults") == 1) {
        if (int status = defaultSettings(*p.entry, configured))
            return status;
    }
    Operational op = operational(p);
    out = {{"qcnEnabled", configured.qcn.enabled},
           {"qcnWilling", configured.qcn.willing},
           {"qcnAdvertise", configured.qcn.advertise},
           {"qcnCnpv", configured.cnpv},
           {"active", outcomeJson(op.qcn)}};
    out["active"]["cnpv"] = op.cnpv;
    out["active"]["ready"] = op.ready;
    return 0;
}

// The "qcn" prefix also covers qcnCnpv. Input without that key, as sent for an MX_CNA_QCN_SET
// record, keeps the stored value.
int setQcnParams(ModelEdit& model, const json& in, json&)
{
    return changeSettings(model, in, [&](const DcbPort& p, DcbSettings& s) {
        // The check sits inside the change, so port lookup errors still come before it.
        if (int status = noQcn(p))
            return status;
        applyFields(s, in, {"qcn"});
        return 0;
    });
}

// The "dcbx" prefix covers both dcbxState and dcbxMode.
int setDcbxPortVars(ModelEdit& model, const json& in, json&)
{
    return changeSettings(model, in, [&](const DcbPort&, DcbSettings& s) {
        applyFields(s, in, {"dcbx"});
        return 0;
    });
}

int setLldp(ModelEdit& model, const json& in, json&)
{
    return changeSettings(model, in, [&](const DcbPort&, DcbSettings& s) {
        applyFields(s, in, {"lldp"});
        return 0;
    });
}

// The "pfc" prefix also takes pfcPriorities along with the enabled, willing and advertise flags.
int setPfc(ModelEdit& model, const json& in, json&)
{
    return changeSettings(model, in, [&](const DcbPort&, DcbSettings& s) {
        applyFields(s, in, {"pfc"});
        return 0;
    });
}

// Sets the app flags and, when "appEntries" is present, replaces the whole application table.
int setTlv(ModelEdit& model, const json& in, json&)
{
    return changeSettings(model, in, [&](const DcbPort&, DcbSettings& s) {
        applyFields(s, in, {"app"});
        applyEntries(s, in);
        return 0;
    });
}

int getPgPriorityBitmaps(const Model& model, const json& in, json& out)
{
    DcbPort p;
    if (int status = findDcbPort(model, in, p))
        return status;
    // Without a selector the configured memberships are returned. The active ones come from a
    // fresh negotiation, and any other selector gives MX_ERR_INVALID_ARG.
    uint32_t selector = inputUint(in, "selector", MX_PG_BITMAPS_CONFIGURED);
    if (selector == MX_PG_BITMAPS_CONFIGURED)
        out["bitmaps"] = settingsFromJson(*p.entry).membership;
    else if (selector == MX_PG_BITMAPS_ACTIVE)
        out["bitmaps"] = operational(p).membership;
    else
        return MX_ERR_INVALID_ARG;
    return 0;
}

int setPgPriorityBitmapsExt(ModelEdit& model, const json& in, json&)
{
    return changeSettings(model, in, [&](const DcbPort&, DcbSettings& s) {
        applyGroups(s.membership, in, "pgMembership");
        // The full name is used as the prefix, so only the pg15 field matches.
        applyFields(s, in, {"pg15Membership"});
        return 0;
    });
}

// Only the bandwidth list changes; validateSettings judges the full set of values.
int setPgBandwidth(ModelEdit& model, const json& in, json&)
{
    return changeSettings(model, in, [&](const DcbPort&, DcbSettings& s) {
        applyGroups(s.bandwidth, in, "pgBandwidth");
        return 0;
    });
}

// Uses no DCB lookup, so it also answers for ports without a DCB entry and for host-managed ones.
int getChannelMgmtMode(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    out["mode"] = channelManagementMode(ref);
    return 0;
}

// Takes the port address directly, not from operation input. Unlike findDcbPort it does not refuse
// host-managed ports. A null peer removes the stored "switch" section, so later negotiation sees
// no peer.
int setSwitchPeer(ModelEdit& model, const MX_WWN& address, const json& peer)
{
    PortRef ref = model.findPort(address);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    size_t index = 0;
    if (!dcbEntry(ref, &index))
        return MX_ERR_NOT_SUPPORTED;
    if (!peer.is_null() && !peer.is_object())
        return MX_ERR_INVALID_ARG;
    peerFromJson(peer);  // a peer the library could not read is refused before it is stored
    json& entry = model.adapterMutable(ref.adapterIndex).at("dcb").at(index);
    if (peer.is_null())
        entry.erase("switch");
    else
        entry["switch"] = peer;
    return 0;
}

}  // namespace mx::cna

// ---- C entries ---------------------------------------------------------------------------
namespace {

using mx::json;

MX_STATUS run(const mx::OpDef& op, const MX_WWN& proxy, const MX_WWN& address, json in, json& out)
{
    // Writes the target address into the input as "adapter", replacing any such key.
    in["adapter"] = mx::addrText(address);
    return mx::call(op, &proxy, in, out);
}

// at() throws on a missing key rather than yielding zero.
uint32_t u32(const json& object, const char* key) { return object.at(key).get<uint32_t>(); }

// Copies at most `count` numbers of a list of the answer.
void copyList(uint32_t* to, size_t count, const json& list)
{
    // Callers zero `to` first. A shorter list therefore leaves its tail at 0, and items beyond
    // `count` are ignored.
    if (!list.is_array())
        throw std::runtime_error("not a list");
    for (size_t i = 0; i < count && i < list.size(); ++i)
        to[i] = list[i].get<uint32_t>();
}

void copyEntries(MX_CNA_APP_PRIORITY* to, const json& list)
{
    if (!list.is_array())
        throw std::runtime_error("not a list");
    // Reads at most MX_DCB_APP_ENTRIES rows; a row without three items throws through at().
    for (size_t i = 0; i < MX_DCB_APP_ENTRIES && i < list.size(); ++i) {
        const json& e = list[i];
        to[i].selector = e.at(0).get<uint32_t>();
        to[i].protocol = e.at(1).get<uint32_t>();
        to[i].priorities = e.at(2).get<uint32_t>();
    }
}

// Sends every slot, used or not. Unused slots must carry protocol 0 so that applyEntries drops
// them.
json entriesOf(const MX_CNA_APP_PRIORITY* entries)
{
    json list = json::array();
    for (size_t i = 0; i < MX_DCB_APP_ENTRIES; ++i)
        list.push_back({entries[i].selector, entries[i].protocol, entries[i].priorities});
    return list;
}

// Reads exactly MX_DCB_PRIORITY_GROUPS values, so `values` must hold that many.
json groupsOf(const uint32_t* values)
{
    json list = json::array();
    for (size_t g = 0; g < MX_DCB_PRIORITY_GROUPS; ++g)
        list.push_back(values[g]);
    return list;
}

}  // namespace

// requestDefaults is the only input field read. Any value other than 1 asks for the configured
// settings, and the value is echoed back unchanged.
extern "C" MX_STATUS MX_CNA_GetCEE_Params(MX_WWN proxy, MX_WWN address, MX_CNA_CEE_PARAMS* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = run(mx::cna::op("CNA_GetCEE_Params"), proxy, address,
                         json{{"defaults", record->requestDefaults == 1 ? 1 : 0}}, out);
        if (status != 0)
            return status;
        // The answer is built in a zeroed local and copied out only after every field has been
        // read, so a failure partway leaves *record untouched.
        MX_CNA_CEE_PARAMS r;
        std::memset(&r, 0, sizeof r);
        r.requestDefaults = record->requestDefaults;
        r.lldpTxState = u32(out, "lldpTxState");
        r.lldpRxState = u32(out, "lldpRxState");
        r.lldpTxPortDesc = u32(out, "lldpTxPortDesc");
        r.lldpTxSysDesc = u32(out, "lldpTxSysDesc");
        r.lldpTxSysName = u32(out, "lldpTxSysName");
        r.lldpTxSysCap = u32(out, "lldpTxSysCap");
        r.dcbxState = u32(out, "dcbxState");
        // dcbxOperVersion comes from negotiation, while dcbxMaxVersion comes from the port entry.
        r.dcbxOperVersion = u32(out, "dcbxOperVersion");
        r.dcbxMaxVersion = u32(out, "dcbxMaxVersion");
        r.pfcPriorities = u32(out, "pfcPriorities");
        r.pfcEnabled = u32(out, "pfcEnabled");
        r.pfcWilling = u32(out, "pfcWilling");
        r.pfcAdvertise = u32(out, "pfcAdvertise");
        r.pgEnabled = u32(out, "pgEnabled");
        r.pgWilling = u32(out, "pgWilling");
        r.pgAdvertise = u32(out, "pgAdvertise");
        copyList(r.pgBandwidth, MX_DCB_PRIORITY_GROUPS, out.at("pgBandwidth"));
        copyList(r.pgMembership, MX_DCB_PRIORITY_GROUPS, out.at("pgMembership"));
        // maxPgs reports the port's "maxGroups", or kGroups when the entry gives none.
        r.maxPgs = u32(out, "pgMaxGroups");
        r.pg15Membership = u32(out, "pg15Membership");
        r.appEnabled = u32(out, "appEnabled");
        r.appWilling = u32(out, "appWilling");
        r.appAdvertise = u32(out, "appAdvertise");
        copyEntries(r.app, out.at("appEntries"));
        const json& active = out.at("active");
        const json& pfc = active.at("pfc");
        r.activePfcEnabled = u32(pfc, "enabled");
        r.pfcError = u32(pfc, "error");
        r.pfcInSync = u32(pfc, "inSync");
        r.activePfcPriorities = u32(pfc, "priorities");
        const json& pg = active.at("pg");
        r.activePgEnabled = u32(pg, "enabled");
        r.pgError = u32(pg, "error");
        r.pgInSync = u32(pg, "inSync");
        copyList(r.activePgBandwidth, MX_DCB_PRIORITY_GROUPS, pg.at("bandwidth"));
        copyList(r.activePgMembership, MX_DCB_PRIORITY_GROUPS, pg.at("membership"));
        r.activePg15Membership = u32(pg, "pg15");
        const json& app = active.at("app");
        r.activeAppEnabled = u32(app, "enabled");
        r.appError = u32(app, "error");
        r.appInSync = u32(app, "inSync");
        copyEntries(r.activeApp, app.at("entries"));
        std::memcpy(record, &r, sizeof r);
        return MX_OK;
    });
}

// Sends every field of the record, so kUnchanged is how a caller keeps one. dcbxMode and the QCN
// fields are not sent, so this call leaves them as stored.
extern "C" MX_STATUS MX_CNA_SetCEE_Params(MX_WWN proxy, MX_WWN address, const MX_CNA_CEE_PARAMS* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        const MX_CNA_CEE_PARAMS& r = *record;
        json in = {{"lldpTxState", r.lldpTxState},       {"lldpRxState", r.lldpRxState},
                   {"lldpTxPortDesc", r.lldpTxPortDesc}, {"lldpTxSysDesc", r.lldpTxSysDesc},
                   {"lldpTxSysName", r.lldpTxSysName},   {"lldpTxSysCap", r.lldpTxSysCap},
                   {"dcbxState", r.dcbxState},           {"pfcPriorities", r.pfcPriorities},
                   {"pfcEnabled", r.pfcEnabled},         {"pfcWilling", r.pfcWilling},
                   {"pfcAdvertise", r.pfcAdvertise},     {"pgEnabled", r.pgEnabled},
                   {"pgWilling", r.pgWilling},           {"pgAdvertise", r.pgAdvertise},
                   {"pg15Membership", r.pg15Membership}, {"appEnabled", r.appEnabled},
                   {"appWilling", r.appWilling},         {"appAdvertise", r.appAdvertise}};
        in["pgBandwidth"] = groupsOf(r.pgBandwidth);
        in["pgMembership"] = groupsOf(r.pgMembership);
        // Replaces the application table with the record's rows whose protocol is nonzero.
        in["appEntries"] = entriesOf(r.app);
        json out;
        return run(mx::cna::op("CNA_SetCEE_Params"), proxy, address, in, out);
    });
}

extern "C" MX_STATUS MX_CNA_GetQCN_Params(MX_WWN proxy, MX_WWN address, MX_CNA_QCN_PARAMS* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = run(mx::cna::op("CNA_GetQCN_Params"), proxy, address,
                         json{{"defaults", record->requestDefaults == 1 ? 1 : 0}}, out);
        if (status != 0)
            return status;
        // As in the CEE getter, *record is written only after every field has been read.
        MX_CNA_QCN_PARAMS r;
        std::memset(&r, 0, sizeof r);
        r.requestDefaults = record->requestDefaults;
        r.enabled = u32(out, "qcnEnabled");
        r.willing = u32(out, "qcnWilling");
        r.advertise = u32(out, "qcnAdvertise");
        r.cnpv = u32(out, "qcnCnpv");
        const json& active = out.at("active");
        r.activeEnabled = u32(active, "enabled");
        r.error = u32(active, "error");
        r.inSync = u32(active, "inSync");
        r.activeCnpv = u32(active, "cnpv");
        r.readyPriorities = u32(active, "ready");
        std::memcpy(record, &r, sizeof r);
        return MX_OK;
    });
}

// The size picks the record layout. An MX_CNA_QCN_SET carries no cnpv, so the stored one stays;
// any other size gives MX_ERR_INVALID_ARG.
extern "C" MX_STATUS MX_CNA_SetQCN_Params(MX_WWN proxy, MX_WWN address, const void* record, uint32_t size)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json in;
        if (size == sizeof(MX_CNA_QCN_SET)) {
            MX_CNA_QCN_SET r;
            std::memcpy(&r, record, sizeof r);
            in = {{"qcnEnabled", r.enabled}, {"qcnWilling", r.willing}, {"qcnAdvertise", r.advertise}};
        } else if (size == sizeof(MX_CNA_QCN_PARAMS)) {
            MX_CNA_QCN_PARAMS r;
            std::memcpy(&r, record, sizeof r);
            in = {{"qcnEnabled", r.enabled}, {"qcnWilling", r.willing}, {"qcnAdvertise", r.advertise},
                  {"qcnCnpv", r.cnpv}};
        } else {
            return MX_ERR_INVALID_ARG;
        }
        json out;
        return run(mx::cna::op("CNA_SetQCN_Params"), proxy, address, in, out);
    });
}

extern "C" MX_STATUS MX_CNA_SetDcbxPortVars(MX_WWN proxy, MX_WWN address, const MX_CNA_DCBX_PORT_VARS* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        json out;
        return run(mx::cna::op("CNA_SetDcbxPortVars"), proxy, address,
                   json{{"dcbxState", record->state}, {"dcbxMode", record->mode}}, out);
    });
}

extern "C" MX_STATUS MX_CNA_SetLldp(MX_WWN proxy, MX_WWN address, const MX_CNA_LLDP_SET* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        json in = {{"lldpTxState", record->txState},       {"lldpRxState", record->rxState},
                   {"lldpTxPortDesc", record->txPortDesc}, {"lldpTxSysDesc", record->txSysDesc},
                   {"lldpTxSysName", record->txSysName},   {"lldpTxSysCap", record->txSysCap}};
        json out;
        return run(mx::cna::op("CNA_SetLldp"), proxy, address, in, out);
    });
}

extern "C" MX_STATUS MX_CNA_SetPFC(MX_WWN proxy, MX_WWN address, const MX_CNA_PFC_SET* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        json in = {{"pfcPriorities", record->priorities},
                   {"pfcEnabled", record->enabled},
                   {"pfcWilling", record->willing},
                   {"pfcAdvertise", record->advertise}};
        json out;
        return run(mx::cna::op("CNA_SetPFC"), proxy, address, in, out);
    });
}

extern "C" MX_STATUS MX_CNA_SetTLV(MX_WWN proxy, MX_WWN address, const MX_CNA_TLV_SET* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        json in = {{"appEnabled", record->enabled}, {"appWilling", record->willing}, {"appAdvertise", record->advertise}};
        // Always replaces the table with the record's rows whose protocol is nonzero.
        in["appEntries"] = entriesOf(record->entries);
        json out;
        return run(mx::cna::op("CNA_SetTLV"), proxy, address, in, out);
    });
}

extern "C" MX_STATUS MX_CNA_GetPGPriorityBitmaps(MX_WWN proxy, MX_WWN address,
                                                 uint32_t bitmaps[MX_DCB_PRIORITY_GROUPS], uint32_t selector)
{
    if (!bitmaps)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        // The selector is passed on as given; the operation rejects values it does not know.
        int status = run(mx::cna::op("CNA_GetPGPriorityBitmaps"), proxy, address, json{{"selector", selector}}, out);
        if (status != 0)
            return status;
        // `bitmaps` is written only on success, and any items the answer lacks come out as 0.
        uint32_t values[MX_DCB_PRIORITY_GROUPS] = {};
        copyList(values, MX_DCB_PRIORITY_GROUPS, out.at("bitmaps"));
        std::memcpy(bitmaps, values, sizeof values);
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_CNA_SetPGPriorityBitmapsExt(MX_WWN proxy, MX_WWN address, const MX_CNA_PG_BITMAPS_EXT* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        // Both the pg15 value and all group memberships are sent, so kUnchanged is how a caller
        // keeps one.
        json in = {{"pg15Membership", record->pg15}};
        in["pgMembership"] = groupsOf(record->pg);
        json out;
        return run(mx::cna::op("CNA_SetPGPriorityBitmapsExt"), proxy, address, in, out);
    });
}

extern "C" MX_STATUS MX_CNA_SetPGBandwidth(MX_WWN proxy, MX_WWN address, const MX_CNA_PG_BANDWIDTH* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        json in;
        // Only the bandwidth list is sent, so the other settings stay as stored.
        in["pgBandwidth"] = groupsOf(record->bandwidth);
        json out;
        return run(mx::cna::op("CNA_SetPGBandwidth"), proxy, address, in, out);
    });
}

extern "C" MX_STATUS MX_CNA_GetChannelMgmtMode(MX_WWN proxy, MX_WWN address, uint32_t* mode)
{
    if (!mode)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = run(mx::cna::op("CNA_GetChannelMgmtMode"), proxy, address, json::object(), out);
        // *mode is written only on success, and only after the value has been read.
        if (status == 0)
            *mode = u32(out, "mode");
        return status;
    });
}
