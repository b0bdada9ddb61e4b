// Virtual ports: creation (given or generated WWNs), deletion, lists, the targets each
// vport reaches, the ready state. The model is described in vports.h.
#include "lib/virt/vports.h"

#include "lib/core/attrs.h"
#include "lib/core/clock.h"
#include "lib/core/records.h"
#include "lib/info/info_ops.h"
#include "lib/info/targets.h"
#include "lib/virt/virt_ops.h"
#include "mgmt/mx_info.h"
#include "mgmt/mx_virt.h"

#include <cstring>
#include <set>
#include <vector>

namespace mx::virt {

using scsi::u32At;
using scsi::u64At;
using scsi::wwnAt;

// Read through arrayAt, so callers can take the size of the result and iterate over it even for a
// port that has never had a vport.
const json& vportsOf(const json& port) { return arrayAt(port, "vports"); }

// Linear scan that compares all 8 bytes of each stored "wwpn" with the wanted name. The first
// match wins, whatever its state or readyAtMs. `index` is written only on a match, so on nullptr
// the caller's value is left as it was.
const json* findVport(const json& port, const MX_WWN& wwpn, size_t* index)
{
    const json& vports = vportsOf(port);
    for (size_t i = 0; i < vports.size(); ++i) {
        MX_WWN v = wwnAt(vports[i], "wwpn");
        if (std::memcmp(v.wwn, wwpn.wwn, 8) == 0) {
            if (index)
                *index = i;
            return &vports[i];
        }
    }
    return nullptr;
}

// A vport without readyAtMs counts as 0 and is listed at once. A background creation with
// readyAtMs 1000 is hidden at now 999 and listed from now 1000 on, because the test is <=.
bool vportListed(const json& vport, uint64_t now) { return u64At(vport, "readyAtMs", 0) <= now; }

bool vportReaches(const json& vport, const json& target)
{
    // A missing state counts as active, so loginFailed, awaitingReset or any other stored state
    // cuts the vport off. The target must also be logged in, whatever the zoning says.
    if (vport.value("state", std::string("active")) != "active" || !scsi::targetLoggedIn(target))
        return false;
    // No "targets" member means no zoning, so every logged-in target is reached. A present but
    // empty list reaches none.
    auto zoned = vport.find("targets");
    if (zoned == vport.end())
        return true;
    MX_WWN wanted = wwnAt(target, "wwpn");
    for (const json& wwpn : arrayOrEmpty(*zoned)) {
        MX_WWN t{};
        // Each zoning entry is parsed back into a name and compared byte by byte with the target's
        // WWPN. Entries that are not strings or do not parse are skipped.
        if (wwpn.is_string() && parseAddrText(wwpn.get<std::string>(), t) && std::memcmp(t.wwn, wanted.wwn, 8) == 0)
            return true;
    }
    return false;
}

// Names are gathered as addrText so that create can test a candidate through the same conversion.
// Vports in every state, including loginFailed and not-yet-listed ones, keep their WWPN here.
// Ports without an FC side add nothing.
std::set<std::string> wwpnsInUse(const Model& model)
{
    std::set<std::string> used;
    model.forEachPort([&](const PortRef& ref) {
        if (!scsi::hasFcSide(ref))
            return;
        used.insert(addrText(portAddress(*ref.port)));
        for (const json& v : vportsOf(*ref.port))
            used.insert(addrText(wwnAt(v, "wwpn")));
    });
    return used;
}

namespace {

// The port's NPIV section when vports are possible on it; `status` says why not.
const json* npivOf(const PortRef& ref, int& status)
{
    // Reset first, so a non-null return always leaves status at 0.
    status = 0;
    if (!ref) {
        status = MX_ERR_NO_SUCH_ADAPTER;
        return nullptr;
    }
    if (!scsi::hasFcSide(ref)) {
        status = MX_ERR_VPORT_NOT_SUPPORTED;
        return nullptr;
    }
    auto it = ref.port->find("npiv");
    // A missing npiv member, an npiv that is not an object, or "supported": false all give
    // MX_ERR_VPORT_NOT_SUPPORTED. A missing "supported" key counts as true.
    if (it == ref.port->end() || !it->is_object() || !it->value("supported", true)) {
        status = MX_ERR_VPORT_NOT_SUPPORTED;
        return nullptr;
    }
    return &*it;
}

// An absent key gives the fallback. A present key that is not a boolean throws ModelUnreadable,
// which stops create and delete before either of them writes to the model.
bool flag(const json& object, const char* key, bool fallback)
{
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (!it->is_boolean())
        throw ModelUnreadable(std::string("\"") + key + "\" is not true or false");
    return it->get<bool>();
}


// The FC ID of a new vport: the physical port's domain and area, the lowest port number
// no vport of the port has.
uint32_t nextFcId(const PortRef& ref, const json& vports)
{
    json port = mergedSection(ref, "port");
    // Only the domain and area bytes of the physical FC ID are kept. Example: portFcid 0x010200
    // with vports at 0x010201 and 0x010203 gives taken {1, 3}, so the function returns 0x010202.
    uint32_t base = scsi::u32At(port, "portFcid", 0) & 0xFFFF00u;
    std::set<uint32_t> taken;
    // Vports with fcid 0 (failed login or awaiting reset) add low byte 0, which the search below
    // never offers, so they hold no number.
    for (const json& v : arrayOrEmpty(vports))
        taken.insert(u32At(v, "fcid", 0) & 0xFFu);
    for (uint32_t low = 1; low <= 0xFF; ++low)
        if (!taken.count(low))
            return base | low;
    // When all 255 low numbers are taken, the result is 0, the same value a vport has while not
    // logged in.
    return 0;
}

// A generated name: a first byte of the given kind, the generator's number, then the
// physical port's bytes 2 to 7.
MX_WWN generatedName(uint8_t first, uint32_t number, const MX_WWN& physical)
{
    // Starting from a copy of the physical name keeps bytes 2 to 7. `number` is cut to one byte,
    // and create only passes 1 to 255.
    MX_WWN name = physical;
    name.wwn[0] = first;
    name.wwn[1] = static_cast<uint8_t>(number);
    return name;
}

constexpr uint8_t kGeneratedWwpn = 0x24, kGeneratedWwnn = 0x25;

// Errors found before anything changes (no port, long name, bad or used WWN) are returned
// directly. Once a vport is recorded, or the generator is reset, the function returns 0 and the
// real status goes in out["outcome"], even for a failed fabric login.
int create(ModelEdit& model, const json& in, json& out, bool automatic)
{
    PortRef ref = inputPort(model, in);
    int status = 0;
    const json* npiv = npivOf(ref, status);
    if (!npiv)
        return status;
    std::string name = inputText(in, "name");
    if (name.size() > MX_VPORT_NAME_MAX)
        return MX_ERR_INVALID_ARG;
    MX_WWN physical = portAddress(*ref.port);
    // Built once, before either branch, so generated and given names are tested against the same
    // set.
    std::set<std::string> used = wwpnsInUse(model);
    // The copy is edited and written back only at the end, so every early return leaves the port's
    // npiv as it was.
    json changedNpiv = *npiv;
    auto outcome = [&](int result) {
        out["outcome"] = result;
        return 0;
    };

    MX_WWN wwpn{}, wwnn{};
    if (automatic) {
        // A reset is a name, not a vport. The generator goes back to 1, no vport is made, and
        // `out` gets no wwpn, so createCall leaves the caller's record untouched.
        if (name == MX_VPORT_AUTOGEN_RESET || name == "***reset***") {
            changedNpiv["autogenNext"] = 1;
            (*model.portMutable(ref).port)["npiv"] = std::move(changedNpiv);
            return outcome(MX_ERR_WWN_GENERATOR_RESET);
        }
        uint32_t next = u32At(*npiv, "autogenNext", 1);
        bool found = false;
        for (uint32_t tried = 0; tried < 255 && !found; ++tried) {
            // Walks 1 to 255 in a ring, starting at `next`. Example: with next 254, tried 0, 1 and
            // 2 give 254, 255 and 1.
            uint32_t number = (next - 1 + tried) % 255 + 1;
            wwpn = generatedName(kGeneratedWwpn, number, physical);
            wwnn = generatedName(kGeneratedWwnn, number, physical);
            // Only the WWPN is tested against names in use. The WWNN simply follows the same
            // number.
            if (!used.count(addrText(wwpn))) {
                found = true;
                // The next call starts after the number just taken, and 255 wraps to 1.
                changedNpiv["autogenNext"] = number % 255 + 1;
            }
        }
        // All 255 numbers clash. The generator position is not saved, because the model is not
        // written on this path.
        if (!found)
            return MX_ERR_VPORT_WWN_IN_USE;
    } else {
        // Text that does not parse throws BadInput. A name that parses but has a format
        // MX_ValidateWwn rejects gives a status instead.
        if (!parseAddrText(inputText(in, "wwpn"), wwpn) || !parseAddrText(inputText(in, "wwnn"), wwnn))
            throw BadInput("wwpn or wwnn is not a world wide name");
        if (MX_ValidateWwn(wwpn) != MX_OK || MX_ValidateWwn(wwnn) != MX_OK)
            return MX_ERR_INVALID_WWN;
        // A vport may not take its own physical port's name. That name is also in `used`, but this
        // check comes first and answers MX_ERR_INVALID_ARG rather than MX_ERR_VPORT_WWN_IN_USE.
        if (std::memcmp(wwpn.wwn, physical.wwn, 8) == 0)
            return MX_ERR_INVALID_ARG;
        if (used.count(addrText(wwpn)))
            return MX_ERR_VPORT_WWN_IN_USE;
    }

    // The fabric's answer to the new vport's login.
    const json& vports = vportsOf(*ref.port);
    bool npivSwitch = flag(*npiv, "switchNpiv", true);
    bool refused = flag(*npiv, "loginRefused", false);
    size_t loggedIn = 0;
    // Counts every vport that is not loginFailed, including awaitingReset and background ones.
    // Example: with maxVports 8 and eight such vports, the ninth creation fails its login.
    for (const json& v : vports)
        loggedIn += v.value("state", std::string("active")) != "loginFailed";
    bool quotaReached = loggedIn >= u32At(*npiv, "maxVports", 64);
    // The login-refused flag is reported only alongside an NPIV switch. Without an NPIV switch,
    // fabricFlags is 0.
    uint32_t fabricFlags = (npivSwitch ? MX_VPFABRIC_NPIV_SWITCH : 0u) | (npivSwitch && refused ? MX_VPFABRIC_LOGIN_REFUSED : 0u);

    json vport{{"wwpn", addrText(wwpn)}, {"wwnn", addrText(wwnn)}, {"name", name}};
    int result = 0;
    // A refused login still records the vport, as loginFailed with fcid 0, so its WWPN stays in
    // use until it is deleted. The caller sees MX_ERR_VPORT_FABRIC.
    if (!npivSwitch || refused || quotaReached) {
        vport["fcid"] = 0;
        vport["state"] = "loginFailed";
        result = MX_ERR_VPORT_FABRIC;
    } else {
        // With portReset activation, the vport keeps fcid 0 and state awaitingReset until
        // rebootVports gives it an FC ID.
        bool awaitReset = npiv->value("activation", std::string("immediate")) == "portReset";
        vport["fcid"] = awaitReset ? 0u : nextFcId(ref, vports);
        vport["state"] = awaitReset ? "awaitingReset" : "active";
        // A background creation is hidden from lists until readyAtMs. Its status defaults to
        // MX_ERR_VPORT_CREATING, and it can combine with awaitingReset.
        if (auto async = npiv->find("asyncCreate"); async != npiv->end() && async->is_object()) {
            vport["readyAtMs"] = nowMs() + u64At(*async, "delayMs", 0);
            result = static_cast<int>(u32At(*async, "status", MX_ERR_VPORT_CREATING));
        }
    }
    // Filled whether or not the login succeeded, so createCall copies the names and fcid into the
    // caller's record in both cases.
    out["wwpn"] = vport["wwpn"];
    out["wwnn"] = vport["wwnn"];
    out["name"] = name;
    out["fcid"] = vport["fcid"];
    out["fabricFlags"] = fabricFlags;

    json& port = *model.portMutable(ref).port;
    port["npiv"] = std::move(changedNpiv);
    // Replaces a missing or non-array "vports" with an empty array before the append.
    if (!port["vports"].is_array())
        port["vports"] = json::array();
    port["vports"].push_back(std::move(vport));
    return outcome(result);
}

}  // namespace

int vpCreate(ModelEdit& model, const json& in, json& out) { return create(model, in, out, false); }
int vpAutoGenCreate(ModelEdit& model, const json& in, json& out) { return create(model, in, out, true); }

// Counts only listed vports in state active. Vports still creating in the background are left out
// of both the count and the state bits, and loginFailed ones are ignored.
int vpReadyStatus(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    int status = 0;
    if (!npivOf(ref, status))
        return status;
    uint32_t active = 0, state = 0;
    uint64_t now = nowMs();
    for (const json& v : vportsOf(*ref.port)) {
        if (!vportListed(v, now))
            continue;
        std::string s = v.value("state", std::string("active"));
        active += s == "active";
        // The reset-needed bit is set once if any listed vport waits for a port reset.
        if (s == "awaitingReset")
            state |= MX_VPREADY_RESET_NEEDED;
    }
    out["word"] = active;
    out["state"] = state;
    return 0;
}

// A vport is found whatever its state or readiness, so a background creation can be deleted before
// it is listed.
int vpDelete(ModelEdit& model, const json& in, json&)
{
    PortRef ref = inputPort(model, in);
    int status = 0;
    if (!npivOf(ref, status))
        return status;
    MX_WWN wwpn{};
    if (!parseAddrText(inputText(in, "vport"), wwpn))
        throw BadInput("vport is not a world wide name");
    size_t index = 0;
    const json* vport = findVport(*ref.port, wwpn, &index);
    if (!vport)
        return MX_ERR_NO_SUCH_VPORT;
    // A vport with "mountedLuns": true is kept and MX_ERR_GENERIC is returned. A non-boolean value
    // throws.
    if (flag(*vport, "mountedLuns", false))
        return MX_ERR_GENERIC;
    (*model.portMutable(ref).port)["vports"].erase(index);
    return 0;
}

int vpList(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    int status = 0;
    if (!npivOf(ref, status))
        return status;
    json list = json::array();
    uint64_t now = nowMs();
    // Vports not yet ready are left out. A missing fcid is reported as 0.
    for (const json& v : vportsOf(*ref.port))
        if (vportListed(v, now))
            list.push_back(json{{"wwpn", addrText(wwnAt(v, "wwpn"))}, {"wwnn", addrText(wwnAt(v, "wwnn"))}, {"fcid", u32At(v, "fcid", 0)}});
    out["vports"] = std::move(list);
    return 0;
}

int vpListTargets(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    int status = 0;
    if (!npivOf(ref, status))
        return status;
    MX_WWN wwpn{};
    if (!parseAddrText(inputText(in, "vport"), wwpn))
        throw BadInput("vport is not a world wide name");
    const json* vport = findVport(*ref.port, wwpn);
    // A vport still creating in the background is answered as if it did not exist.
    if (!vport || !vportListed(*vport, nowMs()))
        return MX_ERR_NO_SUCH_VPORT;
    json entries = json::array();
    // Each of the physical port's targets is kept only if vportReaches accepts it for this vport's
    // state and zoning.
    for (const json& target : scsi::targetsOf(*ref.port))
        if (vportReaches(*vport, target))
            scsi::appendMapping(*ref.port, target, entries);
    out["entries"] = std::move(entries);
    return 0;
}

void rebootVports(ModelEdit& model)
{
    // Each adapter is first scanned read-only. adapterMutable is taken only when some vport of
    // that adapter has readyAtMs or waits for a reset.
    for (size_t a = 0; a < model.adapterCount(); ++a) {
        bool waiting = false;
        for (const json& port : arrayAt(model.adapter(a), "ports"))
            for (const json& v : vportsOf(port))
                waiting = waiting || v.contains("readyAtMs") || v.value("state", std::string()) == "awaitingReset";
        if (!waiting)
            continue;
        json& adapter = model.adapterMutable(a);
        json& ports = adapter["ports"];
        for (size_t p = 0; p < ports.size(); ++p) {
            json& port = ports[p];
            if (!port.is_object() || !port.contains("vports"))
                continue;
            PortRef ref{&adapter, &port, a, p};
            // Every vport on such an adapter loses readyAtMs, so background creations become
            // listed after this call.
            for (json& v : port["vports"]) {
                v.erase("readyAtMs");
                if (v.value("state", std::string()) == "awaitingReset") {
                    // nextFcId sees port["vports"] including the FC IDs just given in this loop.
                    // Example: next to an active vport at low byte 1, two waiting vports get 2 and
                    // 3.
                    v["fcid"] = nextFcId(ref, port["vports"]);
                    v["state"] = "active";
                }
            }
        }
    }
}

}  // namespace mx::virt

// ---- the library calls ------------------------------------------------------------------

namespace {

using mx::json;

json vportRequest(const MX_WWN& address, const MX_WWN& vport)
{
    // The "vport" key is the one vpDelete and vpListTargets read with inputText.
    return json{{"adapter", mx::addrText(address)}, {"vport", mx::addrText(vport)}};
}

MX_STATUS createCall(const mx::OpDef& op, const MX_WWN& proxy, const MX_WWN& address, MX_VPORT_ATTRIBUTES* record,
                     const char* name, bool automatic)
{
    // The record is required even for automatic creation, because the chosen names are written
    // back into it.
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        // A null name is sent as an empty string.
        json in{{"adapter", mx::addrText(address)}, {"name", name ? name : ""}};
        if (!automatic) {
            // For a given-name creation, the WWPN and WWNN are taken from the caller's record.
            MX_WWN wwpn{}, wwnn{};
            std::memcpy(wwpn.wwn, record->wwpn, 8);
            std::memcpy(wwnn.wwn, record->wwnn, 8);
            in["wwpn"] = mx::addrText(wwpn);
            in["wwnn"] = mx::addrText(wwnn);
        }
        json out;
        int status = mx::call(op, &proxy, in, out);
        // A non-zero status from the call includes the errors create returns directly, and in that
        // case the record is left untouched.
        if (status != 0)
            return status;
        // Only answers that carry a wwpn fill the record. A failed fabric login does, but a
        // generator reset does not.
        if (out.contains("wwpn")) {
            mx::outName(out, "wwpn", record->wwpn);
            mx::outName(out, "wwnn", record->wwnn);
            // Zeroed first, so the bytes after the copied name are 0.
            std::memset(record->name, 0, sizeof record->name);
            mx::copyTextField(record->name, sizeof record->name, mx::outTextOr(out, "name", std::string()));
            record->fcId = static_cast<uint32_t>(mx::outNumber(out, "fcid"));
            record->fabricFlags = static_cast<uint32_t>(mx::outNumber(out, "fabricFlags"));
        }
        // The outcome written by create becomes the API status, so MX_ERR_VPORT_FABRIC or
        // MX_ERR_VPORT_CREATING can come back with a filled record.
        return static_cast<int>(mx::outNumber(out, "outcome"));
    });
}

}  // namespace

extern "C" MX_STATUS MX_VPCreate(MX_WWN proxy, MX_WWN address, MX_VPORT_ATTRIBUTES* record, const char* name)
{
    return createCall(mx::virt::op("VPCreate"), proxy, address, record, name, false);
}

extern "C" MX_STATUS MX_VPAutoGenCreate(MX_WWN proxy, MX_WWN address, MX_VPORT_ATTRIBUTES* record, const char* name)
{
    return createCall(mx::virt::op("VPAutoGenCreate"), proxy, address, record, name, true);
}

extern "C" MX_STATUS MX_VPReadyStatus(MX_WWN proxy, MX_WWN address, uint32_t* word, uint32_t* state)
{
    // Both outputs are required. They are written only when the call succeeds.
    if (!word || !state)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(mx::virt::op("VPReadyStatus"), &proxy, json{{"adapter", mx::addrText(address)}}, out);
        if (status == 0) {
            *word = static_cast<uint32_t>(mx::outNumber(out, "word"));
            *state = static_cast<uint32_t>(mx::outNumber(out, "state"));
        }
        return status;
    });
}

extern "C" MX_STATUS MX_VPDelete(MX_WWN proxy, MX_WWN address, MX_WWN vport)
{
    return mx::guard([&] {
        json out;
        return mx::call(mx::virt::op("VPDelete"), &proxy, vportRequest(address, vport), out);
    });
}

extern "C" MX_STATUS MX_VPList(MX_WWN proxy, MX_WWN address, void* list)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(mx::virt::op("VPList"), &proxy, json{{"adapter", mx::addrText(address)}}, out);
        if (status != 0)
            return status;
        // A non-object answer passes a null json as the list. Each entry is turned into an
        // MX_VPORT_ENTRY by the lambda.
        return mx::fillCountedList<MX_VPORT_ENTRY>(list, MX_VPORT_LIST_HEADER,
                                                   out.is_object() ? out.value("vports", json()) : json(),
                                                   [](const json& e, MX_VPORT_ENTRY& r) {
                                                       mx::outName(e, "wwpn", r.wwpn);
                                                       mx::outName(e, "wwnn", r.wwnn);
                                                       r.fcId = static_cast<uint32_t>(mx::outNumber(e, "fcid"));
                                                   });
    });
}

extern "C" MX_STATUS MX_VPListTargets(MX_WWN proxy, MX_WWN address, MX_WWN vport, void* list)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(mx::virt::op("VPListTargets"), &proxy, vportRequest(address, vport), out);
        // The mapping entries from vpListTargets are copied into the caller's list only when the
        // call succeeded.
        return status != 0 ? status : mx::info::fillMappingList(out, list);
    });
}
