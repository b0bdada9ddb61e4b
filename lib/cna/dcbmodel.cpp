// DCB settings in the model, the switch peer, DCBX negotiation and the rules a port
// holds its settings to.
#include "lib/cna/dcb.h"

#include "lib/core/attrs.h"
#include "mgmt/mx_cna.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <tuple>

namespace mx::cna {
namespace {

// The order matches DcbSettings::lldp, so index 0 is txState and index 1 is rxState, the two that
// negotiate checks.
const char* const kLldpKeys[6] = {"txState", "rxState", "txPortDesc", "txSysDesc", "txSysName", "txSysCap"};

// A missing key, or an object that is not an object, gives fallback. A present value that is not a
// number, or that exceeds 32 bits, throws, so a broken model surfaces as an exception rather than
// as zero.
uint32_t number(const json& object, const char* key, uint32_t fallback = 0)
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    uint64_t n = 0;
    if (!jsonNumber(*it, n) || n > 0xFFFFFFFFu)
        throw std::runtime_error(std::string("DCB value ") + key + " is not a number");
    return static_cast<uint32_t>(n);
}

// A missing or non-object section reads as one shared empty object, so every field in it then
// takes number's fallback.
const json& sectionOf(const json& object, const char* key)
{
    static const json kEmpty = json::object();
    if (!object.is_object())
        return kEmpty;
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : kEmpty;
}

// A missing list is bitmap 0, while a malformed list throws through bitmapOf.
uint32_t listAt(const json& object, const char* key)
{
    if (!object.is_object())
        return 0;
    auto it = object.find(key);
    return it == object.end() ? 0 : bitmapOf(*it);
}

FeatureFlags flagsOf(const json& section)
{
    return {number(section, "enabled"), number(section, "willing"), number(section, "advertise")};
}

// A shorter list leaves the remaining groups at 0, so [50, 50] reads as 50, 50, 0, 0, 0, 0, 0, 0.
// More than eight values throws.
GroupValues groupNumbers(const json& section, const char* key)
{
    GroupValues v{};
    const json& list = section.is_object() && section.contains(key) ? section.at(key) : json::array();
    if (!list.is_array() || list.size() > kGroups)
        throw std::runtime_error("DCB group values are not a list of eight");
    for (size_t g = 0; g < list.size(); ++g) {
        uint64_t n = 0;
        if (!jsonNumber(list[g], n) || n > 0xFFFFFFFFu)
            throw std::runtime_error("DCB bandwidth is not a number");
        v[g] = static_cast<uint32_t>(n);
    }
    return v;
}

GroupValues groupBitmaps(const json& section)
{
    GroupValues v{};
    const json& list = section.is_object() && section.contains("groups") ? section.at("groups") : json::array();
    if (!list.is_array() || list.size() > kGroups)
        throw std::runtime_error("DCB groups are not a list of eight");
    for (size_t g = 0; g < list.size(); ++g)
        v[g] = bitmapOf(list[g]);
    return v;
}

// Entries whose protocol is 0 or missing are dropped, so empty table places never reach
// DcbSettings::entries. An entry with no priorities is kept.
std::vector<AppEntry> entriesOf(const json& section)
{
    std::vector<AppEntry> out;
    if (!section.is_object() || !section.contains("entries"))
        return out;
    const json& list = section.at("entries");
    if (!list.is_array())
        throw std::runtime_error("DCB application entries are not a list");
    for (const json& e : list) {
        AppEntry a{number(e, "selector"), number(e, "protocol"), listAt(e, "priorities")};
        if (a.protocol != 0)
            out.push_back(a);
    }
    return out;
}

// Ethertype entries are written as four upper-case hex digits, such as "0x8906"; other selectors
// are written as plain numbers.
json protocolValue(const AppEntry& e)
{
    if (e.selector == MX_APP_SELECTOR_ETHERTYPE) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%04X", e.protocol);
        return text;
    }
    return e.protocol;
}

json entriesJson(const std::vector<AppEntry>& entries)
{
    json list = json::array();
    for (const AppEntry& e : entries)
        list.push_back({{"selector", e.selector}, {"protocol", protocolValue(e)}, {"priorities", priorityList(e.priorities)}});
    return list;
}

void storeFlags(json& section, const FeatureFlags& f)
{
    section["enabled"] = f.enabled;
    section["willing"] = f.willing;
    section["advertise"] = f.advertise;
}

json& objectAt(json& parent, const char* key)
{
    json& s = parent[key];
    if (!s.is_object())
        s = json::object();
    return s;
}

// Compares the tables as sets, ignoring order and any entry without a protocol or priorities. The
// parameters are copies because they are erased and sorted. For example, {0, 0x8906, [3]} alone
// equals {0, 0x88CC, []} followed by {0, 0x8906, [3]}.
bool sameEntries(std::vector<AppEntry> a, std::vector<AppEntry> b)
{
    auto key = [](const AppEntry& x, const AppEntry& y) {
        return std::tie(x.selector, x.protocol, x.priorities) < std::tie(y.selector, y.protocol, y.priorities);
    };
    auto empty = [](const AppEntry& e) { return e.protocol == 0 || e.priorities == 0; };
    a.erase(std::remove_if(a.begin(), a.end(), empty), a.end());
    b.erase(std::remove_if(b.begin(), b.end(), empty), b.end());
    std::sort(a.begin(), a.end(), key);
    std::sort(b.begin(), b.end(), key);
    return a == b;
}

// The switch's table lined up with the configured one: an entry for the same protocol
// takes the configured entry's place (an empty place when the switch has none), the
// switch's other entries follow.
std::vector<AppEntry> alignedEntries(const std::vector<AppEntry>& peer, const std::vector<AppEntry>& local)
{
    // Example: configured [A, B] and switch [B', C] give [empty, B', C]. Configured [A] and switch
    // [] give [], because trailing empty places are trimmed. The result is cut to 15 entries.
    std::vector<AppEntry> out;
    std::vector<bool> used(peer.size(), false);
    for (const AppEntry& l : local) {
        AppEntry placed{};
        for (size_t i = 0; i < peer.size(); ++i)
            if (!used[i] && peer[i].selector == l.selector && peer[i].protocol == l.protocol) {
                placed = peer[i];
                used[i] = true;
                break;
            }
        out.push_back(placed);
    }
    for (size_t i = 0; i < peer.size(); ++i)
        if (!used[i])
            out.push_back(peer[i]);
    while (!out.empty() && out.back().protocol == 0)
        out.pop_back();
    if (out.size() > kAppEntries)
        out.resize(kAppEntries);
    return out;
}

// The checks run in order. A feature configured off is never operational. Without negotiation or a
// switch advertisement, the port keeps its own values. A willing port adopts the switch's values,
// its enabled state included. Next come equal values with the switch enabled, then a willing
// switch receiving our advertisement. Example: port willing 0 and advertise 1 against a switch
// with willing 0 and other values gives enabled 0 and error 1.
FeatureOutcome negotiateFeature(const FeatureFlags& local, bool negotiating, bool advertised, uint32_t peerEnabled,
                                uint32_t peerWilling, bool sameValues)
{
    FeatureOutcome o;
    if (local.enabled != 1)
        return o;
    o.enabled = 1;
    if (!negotiating || !advertised)
        return o;
    if (local.willing == 1) {
        o.adopted = true;
        o.enabled = peerEnabled == 1 ? 1 : 0;
        o.inSync = 1;
    } else if (sameValues && peerEnabled == 1) {
        o.inSync = 1;
    } else if (peerWilling == 1 && local.advertise == 1) {
        o.inSync = 1;  // the switch takes the port's values
    } else {
        o.enabled = 0;
        o.error = 1;
    }
    return o;
}

bool isState(uint32_t v) { return v == 0 || v == 1; }
bool isBitmap(uint32_t v) { return v <= 0xFF; }

}  // namespace

// [0, 3] gives 0x09. Duplicates collapse into one bit, and a non-list or a priority above 7
// throws.
uint32_t bitmapOf(const json& list)
{
    if (!list.is_array())
        throw std::runtime_error("priorities are not a list");
    uint32_t bitmap = 0;
    for (const json& p : list) {
        uint64_t n = 0;
        if (!jsonNumber(p, n) || n > 7)
            throw std::runtime_error("a priority is not 0 to 7");
        bitmap |= 1u << n;
    }
    return bitmap;
}

// Lists set bits 0 to 7 in ascending order and ignores any higher bits, so 0x109 gives [0, 3].
json priorityList(uint32_t bitmap)
{
    json list = json::array();
    for (uint32_t p = 0; p < 8; ++p)
        if (bitmap & (1u << p))
            list.push_back(p);
    return list;
}

// Missing sections read as zeros, not as builtinDefaults. The reads throw on malformed values.
DcbSettings settingsFromJson(const json& section)
{
    DcbSettings s;
    const json& lldp = sectionOf(section, "lldp");
    for (size_t i = 0; i < 6; ++i)
        s.lldp[i] = number(lldp, kLldpKeys[i]);
    const json& dcbx = sectionOf(section, "dcbx");
    s.dcbxState = number(dcbx, "state");
    s.dcbxMode = number(dcbx, "mode");
    const json& pfc = sectionOf(section, "pfc");
    s.pfc = flagsOf(pfc);
    s.pfcPriorities = listAt(pfc, "priorities");
    const json& pg = sectionOf(section, "pg");
    s.pg = flagsOf(pg);
    s.bandwidth = groupNumbers(pg, "bandwidth");
    s.membership = groupBitmaps(pg);
    s.pg15 = listAt(pg, "pg15");
    const json& app = sectionOf(section, "app");
    s.app = flagsOf(app);
    s.entries = entriesOf(app);
    const json& qcn = sectionOf(section, "qcn");
    s.qcn = flagsOf(qcn);
    s.cnpv = listAt(qcn, "cnpv");
    return s;
}

// objectAt replaces any non-object section with an object. Keys this does not write, such as
// "port", "hostManaged" or "switch", stay as they were.
void storeSettings(json& section, const DcbSettings& s)
{
    json& lldp = objectAt(section, "lldp");
    for (size_t i = 0; i < 6; ++i)
        lldp[kLldpKeys[i]] = s.lldp[i];
    json& dcbx = objectAt(section, "dcbx");
    dcbx["state"] = s.dcbxState;
    dcbx["mode"] = s.dcbxMode;
    json& pfc = objectAt(section, "pfc");
    storeFlags(pfc, s.pfc);
    pfc["priorities"] = priorityList(s.pfcPriorities);
    json& pg = objectAt(section, "pg");
    storeFlags(pg, s.pg);
    pg["bandwidth"] = s.bandwidth;
    json groups = json::array();
    for (uint32_t m : s.membership)
        groups.push_back(priorityList(m));
    pg["groups"] = groups;
    pg["pg15"] = priorityList(s.pg15);
    json& app = objectAt(section, "app");
    storeFlags(app, s.app);
    app["entries"] = entriesJson(s.entries);
    json& qcn = objectAt(section, "qcn");
    storeFlags(qcn, s.qcn);
    qcn["cnpv"] = priorityList(s.cnpv);
}

// A non-object, null included, means no peer. In an advertised section, enabled defaults to 1 and
// willing to 0. A section left out stays an empty optional, which negotiate treats as not
// advertised.
SwitchPeer peerFromJson(const json& peer)
{
    SwitchPeer p;
    if (!peer.is_object())
        return p;
    p.present = true;
    p.version = number(peer, "version");
    if (auto it = peer.find("pfc"); it != peer.end() && it->is_object())
        p.pfc = SwitchPeer::Pfc{number(*it, "enabled", 1), number(*it, "willing"), listAt(*it, "priorities")};
    if (auto it = peer.find("pg"); it != peer.end() && it->is_object())
        p.pg = SwitchPeer::Pg{number(*it, "enabled", 1), number(*it, "willing"), groupNumbers(*it, "bandwidth"),
                              groupBitmaps(*it), listAt(*it, "pg15")};
    if (auto it = peer.find("app"); it != peer.end() && it->is_object())
        p.app = SwitchPeer::App{number(*it, "enabled", 1), number(*it, "willing"), entriesOf(*it)};
    if (auto it = peer.find("qcn"); it != peer.end() && it->is_object())
        p.qcn = SwitchPeer::Qcn{number(*it, "enabled", 1), number(*it, "willing"), listAt(*it, "cnpv")};
    return p;
}

// Priority 3 gets PFC and group 1 to itself, and priorities 0 to 2 and 4 to 7 go to group 0, at
// 50/50 bandwidth. QCN is off. These values pass validateSettings: the groups together cover 0xFF
// and the bandwidths sum to 100.
DcbSettings builtinDefaults()
{
    DcbSettings s;
    s.lldp.fill(1);
    s.dcbxState = 1;
    s.pfc = {1, 1, 1};
    s.pfcPriorities = 1u << 3;
    s.pg = {1, 1, 1};
    s.bandwidth = {50, 50, 0, 0, 0, 0, 0, 0};
    s.membership = {0xFFu & ~(1u << 3), 1u << 3, 0, 0, 0, 0, 0, 0};
    s.app = {1, 1, 1};
    s.qcn = {0, 1, 1};
    return s;
}

Operational negotiate(const DcbSettings& local, uint32_t maxVersion, const SwitchPeer& peer)
{
    Operational op;
    // Negotiation needs a peer, DCBX on, and LLDP transmit and receive both on.
    bool negotiating = peer.present && local.dcbxState == 1 && local.lldp[0] == 1 && local.lldp[1] == 1;
    // With maxVersion 2 and a peer at version 1, the result is 1. A peer version of 0, or no
    // negotiation, gives maxVersion.
    op.dcbxOperVersion = negotiating && peer.version != 0 ? std::min(maxVersion, peer.version) : maxVersion;

    op.pfc = negotiateFeature(local.pfc, negotiating, peer.pfc.has_value(), peer.pfc ? peer.pfc->enabled : 0,
                              peer.pfc ? peer.pfc->willing : 0,
                              peer.pfc && peer.pfc->priorities == local.pfcPriorities);
    // pfcPriorities keeps kNotAvailable when PFC is not operational, while the other features'
    // values stay 0.
    if (op.pfc.enabled)
        op.pfcPriorities = op.pfc.adopted ? peer.pfc->priorities : local.pfcPriorities;

    op.pg = negotiateFeature(local.pg, negotiating, peer.pg.has_value(), peer.pg ? peer.pg->enabled : 0,
                             peer.pg ? peer.pg->willing : 0,
                             peer.pg && peer.pg->bandwidth == local.bandwidth &&
                                 peer.pg->membership == local.membership && peer.pg->pg15 == local.pg15);
    if (op.pg.enabled) {
        op.bandwidth = op.pg.adopted ? peer.pg->bandwidth : local.bandwidth;
        op.membership = op.pg.adopted ? peer.pg->membership : local.membership;
        op.pg15 = op.pg.adopted ? peer.pg->pg15 : local.pg15;
    }

    op.app = negotiateFeature(local.app, negotiating, peer.app.has_value(), peer.app ? peer.app->enabled : 0,
                              peer.app ? peer.app->willing : 0,
                              peer.app && sameEntries(peer.app->entries, local.entries));
    if (op.app.enabled)
        op.entries = op.app.adopted ? alignedEntries(peer.app->entries, local.entries) : local.entries;

    op.qcn = negotiateFeature(local.qcn, negotiating, peer.qcn.has_value(), peer.qcn ? peer.qcn->enabled : 0,
                              peer.qcn ? peer.qcn->willing : 0, peer.qcn && peer.qcn->cnpv == local.cnpv);
    if (op.qcn.enabled) {
        op.cnpv = op.qcn.adopted ? peer.qcn->cnpv : local.cnpv;
        // Congestion notification is ready where both ends run it.
        if (negotiating && peer.qcn && peer.qcn->enabled == 1)
            op.ready = op.cnpv & peer.qcn->cnpv;
    }
    return op;
}

// The first failing check decides the status. A priority in two groups reports
// MX_ERR_DCB_PRIORITY_TWICE before any unassigned priority, and both come before a bandwidth sum
// other than 100.
int validateSettings(const DcbSettings& s, bool pg15Supported)
{
    for (uint32_t v : s.lldp)
        if (!isState(v))
            return MX_ERR_INVALID_ARG;
    if (!isState(s.dcbxState) || s.dcbxMode > 2)
        return MX_ERR_INVALID_ARG;
    for (const FeatureFlags* f : {&s.pfc, &s.pg, &s.app, &s.qcn})
        if (!isState(f->enabled) || !isState(f->willing) || !isState(f->advertise))
            return MX_ERR_INVALID_ARG;
    if (!isBitmap(s.pfcPriorities) || !isBitmap(s.pg15) || !isBitmap(s.cnpv))
        return MX_ERR_INVALID_ARG;
    if (s.pg15 != 0 && !pg15Supported)
        return MX_ERR_INVALID_ARG;
    uint32_t sum = 0;
    for (uint32_t bw : s.bandwidth) {
        if (bw > 100)
            return MX_ERR_INVALID_ARG;
        sum += bw;
    }
    // Seeding with pg15 makes a priority found in both PG15 and a group count as twice. Groups
    // 0xF7 and 0x08 together reach 0xFF.
    uint32_t seen = s.pg15;
    for (uint32_t m : s.membership) {
        if (!isBitmap(m))
            return MX_ERR_INVALID_ARG;
        if (seen & m)
            return MX_ERR_DCB_PRIORITY_TWICE;
        seen |= m;
    }
    if (seen != 0xFF)
        return MX_ERR_DCB_PRIORITY_UNASSIGNED;
    if (sum != 100)
        return MX_ERR_DCB_BANDWIDTH_SUM;
    if (s.entries.size() > kAppEntries)
        return MX_ERR_INVALID_ARG;
    for (size_t i = 0; i < s.entries.size(); ++i) {
        const AppEntry& e = s.entries[i];
        // Selectors must be 0 to 3 and protocols 1 to 0xFFFF. Each (selector, protocol) pair may
        // appear only once, which the check against all earlier entries enforces.
        if (e.protocol == 0 || e.protocol > 0xFFFF || e.selector > 3 || !isBitmap(e.priorities))
            return MX_ERR_INVALID_ARG;
        for (size_t j = 0; j < i; ++j)
            if (s.entries[j].selector == e.selector && s.entries[j].protocol == e.protocol)
                return MX_ERR_INVALID_ARG;
    }
    return 0;
}

// Compares the merged hba section's cnaPortNumber (0 when absent) with each entry's "port" (0 when
// absent). The first match wins, and index is written only on a match.
const json* dcbEntry(const PortRef& ref, size_t* index)
{
    const json& list = arrayAt(*ref.adapter, "dcb");
    if (list.empty())
        return nullptr;
    json hba = mergedSection(ref, "hba");
    uint64_t physical = 0;
    if (auto it = hba.find("cnaPortNumber"); it != hba.end())
        jsonNumber(*it, physical);
    for (size_t i = 0; i < list.size(); ++i) {
        uint64_t port = 0;
        if (list[i].is_object() && jsonNumber(list[i].value("port", json(0)), port) && port == physical) {
            if (index)
                *index = i;
            return &list[i];
        }
    }
    return nullptr;
}

// Features are keyed by the decimal text of the number, so feature 5 is looked up as "5". Any
// value other than 1 counts as off.
bool featureOn(const PortRef& ref, uint32_t feature)
{
    json features = mergedSection(ref, "features");
    uint64_t v = 0;
    auto it = features.find(std::to_string(feature));
    return it != features.end() && jsonNumber(*it, v) && v == 1;
}

// A missing value, a non-number or a value over 32 bits reads as 0.
uint32_t channelManagementMode(const PortRef& ref)
{
    json info = mergedSection(ref, "channelManagement");
    uint64_t mode = 0;
    if (auto it = info.find("activeMode"); it != info.end() && jsonNumber(*it, mode) && mode <= 0xFFFFFFFFu)
        return static_cast<uint32_t>(mode);
    return 0;
}

}  // namespace mx::cna
