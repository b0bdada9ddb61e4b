// FIP operations over the model and their C entries: the connect-list entry and CIN
// settings of converged FCoE functions, the FIP record of Talon ports, FCF lists.
#include "lib/cna/cna_ops.h"
#include "lib/cna/fip.h"

#include "lib/core/attrs.h"
#include "mgmt/mx_cna.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>

namespace mx::cna {
namespace {

// The connect-list flag bit that makes chooseFcf accept only FCFs that list the entry's own VLAN;
// getCnaFcfList tests it in the flags that are in effect.
constexpr uint32_t kVlanFixed = MX_FCF_CONNECT_VLAN_FIXED;
// This is the highest 12-bit VLAN id. It bounds the FCF VLAN lists read from the model and the
// VLANs that setFcfConnectList and setCinParams accept.
constexpr uint32_t kMaxVlan = 4095;

// Reads an unsigned 32-bit model value. A missing section or key gives `fallback`, so an unset
// field reads as its default: {} gives 0, or 0x0EFC00 where callers pass that. A present value
// that is not a number, or is above 32 bits, throws runtime_error, which the operation reports as
// a model fault rather than bad input.
uint32_t number(const json& object, const char* key, uint32_t fallback = 0)
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    // Values that hexText wrote, such as flags "0x20" or fcMap "0x0EFC00", are read back through
    // this same call.
    uint64_t n = 0;
    if (!jsonNumber(*it, n) || n > 0xFFFFFFFFu)
        throw std::runtime_error(std::string("FIP value ") + key + " is not a number");
    return static_cast<uint32_t>(n);
}

// Bytes of a model value written as hex text; missing: zeros.
template <size_t N>
void bytesAt(const json& object, const char* key, uint8_t (&out)[N])
{
    // Zeroing first means a missing key leaves an all-zero name, and nameMatches takes an all-zero
    // name as any name.
    std::memset(out, 0, N);
    auto it = object.is_object() ? object.find(key) : object.end();
    if (!object.is_object() || it == object.end())
        return;
    std::vector<uint8_t> bytes;
    // The text must decode to exactly N bytes. For example, a MAC of 6 bytes stored under an
    // 8-byte name key throws instead of being padded.
    if (!it->is_string() || !hexBytes(it->get<std::string>(), bytes) || bytes.size() != N)
        throw std::runtime_error(std::string("FIP value ") + key + " is not " + std::to_string(N) + " bytes");
    std::memcpy(out, bytes.data(), N);
}

// Goes through MX_WWN and addrText so the model and the answers carry the same text form that
// parseAddrText reads back in the C entries below.
std::string nameText(const uint8_t name[8])
{
    MX_WWN w;
    std::memcpy(w.wwn, name, 8);
    return addrText(w);
}

// Writes the lowercase dash form the model uses for FCF MACs. Its 17 characters plus the
// terminator fill the 18-byte buffer.
std::string macText(const uint8_t mac[6])
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

// Writes uppercase hex, zero-padded to at least `digits`: hexText(0x20, 2) gives "0x20" and
// hexText(0x0EFC00, 6) gives "0x0EFC00". A wider value is not cut, so hexText(0x120, 2) gives
// "0x120". Sixteen bytes hold "0x", eight digits and the terminator.
std::string hexText(uint32_t v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, v);
    return text;
}

// A name input: "xx:xx:xx:xx:xx:xx:xx:xx".
void inputName(const json& in, const char* key, uint8_t out[8])
{
    // A text that parseAddrText cannot read throws BadInput naming the key. No name bytes are
    // written in that case.
    MX_WWN w{};
    if (!parseAddrText(inputText(in, key), w))
        throw BadInput(std::string(key) + " is not a name");
    std::memcpy(out, w.wwn, 8);
}

bool allBytes(const uint8_t* b, size_t n, uint8_t value)
{
    for (size_t i = 0; i < n; ++i)
        if (b[i] != value)
            return false;
    return true;
}

// A wanted name that is all FF or all zero matches every FCF; any other name must equal the FCF's
// 8 bytes exactly. The zero case covers a section whose names were never written, since bytesAt
// yields zeros for them.
bool nameMatches(const uint8_t want[8], const uint8_t have[8])
{
    return allBytes(want, 8, 0xFF) || allBytes(want, 8, 0) || std::memcmp(want, have, 8) == 0;
}

// Which of the two record layouts a port's "fip" object has; the operations for one layout refuse
// ports of the other.
enum class FipKind { None, Converged, Talon };

// A port with no "fip" object gets a static null json, which kindOf reports as None, so callers
// need no separate absence check.
const json& fipOf(const PortRef& ref)
{
    static const json kNone;
    auto it = ref.port->find("fip");
    return it != ref.port->end() && it->is_object() ? *it : kNone;
}

// "talon" is tested first, so a record holding both "talon" and "connectList" counts as Talon. A
// record holding only "cin" counts as None.
FipKind kindOf(const json& fip)
{
    if (!fip.is_object())
        return FipKind::None;
    if (fip.contains("talon"))
        return FipKind::Talon;
    if (fip.contains("connectList"))
        return FipKind::Converged;
    return FipKind::None;
}

// The FIP section of the port an operation names, of the kind it wants.
int findFip(const Model& model, const json& in, FipKind kind, PortRef& ref, const json*& fip)
{
    // An unknown port gives MX_ERR_NO_SUCH_ADAPTER. A port whose record is of another kind, or has
    // none, gives MX_ERR_NOT_SUPPORTED; `fip` is still set in that case.
    ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    fip = &fipOf(ref);
    return kindOf(*fip) == kind ? 0 : MX_ERR_NOT_SUPPORTED;
}

// A missing or non-object section comes back as a static empty object, so number and bytesAt on it
// return their defaults.
const json& sectionOf(const json& fip, const char* key)
{
    static const json kEmpty = json::object();
    auto it = fip.find(key);
    return it != fip.end() && it->is_object() ? *it : kEmpty;
}

// A section as it is in effect: the one applied at the last reboot, else the settings.
const json& inEffect(const json& fip, const char* key)
{
    // The copy under "applied" wins. Example: the connect-list VLAN was 1002 at the last reboot
    // and is set to 1003. getFcfConnectList then shows 1003, while getCnaFcfList still chooses
    // FCFs by 1002 until rebootFip drops "applied".
    const json& applied = sectionOf(fip, "applied");
    auto it = applied.find(key);
    return it != applied.end() && it->is_object() ? *it : sectionOf(fip, key);
}

// The settings as they are now, in the form the "applied" section keeps them.
json settingsNow(const json& fip)
{
    // A converged port keeps both sections in the snapshot, even when a change touches only one,
    // so inEffect finds each of them there.
    json now = json::object();
    if (kindOf(fip) == FipKind::Talon) {
        now["talon"] = sectionOf(fip, "talon");
    } else {
        now["connectList"] = sectionOf(fip, "connectList");
        now["cin"] = sectionOf(fip, "cin");
    }
    return now;
}

// The port's FIP section for a change of its settings. The settings in effect stay as
// they are until the next reboot: the first change keeps them as "applied".
json& fipMutable(ModelEdit& model, const PortRef& ref)
{
    // at("fip") needs the section to exist; callers get here only after findFip matched a kind,
    // which requires an object. The snapshot is taken only when none exists, so a second change
    // before a reboot keeps what was in effect at the last reboot, not the first change.
    json& fip = model.portMutable(ref).port->at("fip");
    if (!fip.contains("applied"))
        fip["applied"] = settingsNow(fip);
    return fip;
}

// Only the portState values 2 and 20 count as up. A missing or other value counts as down, and
// listFcfs then lists no FCF for the port.
bool linkUp(const PortRef& ref)
{
    json port = mergedSection(ref, "port");
    uint64_t state = 0;
    auto it = port.find("portState");
    return it != port.end() && jsonNumber(*it, state) && (state == 2 || state == 20);
}

// A missing "vlans" gives an empty list, which no fixed VLAN can match. A non-list, or an entry
// outside 0 to 4095, throws.
std::vector<uint32_t> vlansOf(const json& fcf)
{
    std::vector<uint32_t> out;
    auto it = fcf.find("vlans");
    if (it == fcf.end())
        return out;
    if (!it->is_array())
        throw std::runtime_error("FCF vlans are not a list");
    for (const json& v : *it) {
        uint64_t n = 0;
        if (!jsonNumber(v, n) || n > kMaxVlan)
            throw std::runtime_error("an FCF VLAN is not 0 to 4095");
        out.push_back(static_cast<uint32_t>(n));
    }
    return out;
}

const json& fcfsOf(const PortRef& ref)
{
    return arrayAt(*ref.port, "fcfs");
}

// The FCF list as the port sees it now: each FCF with its state, and how many are in use.
template <class Entry>
int listFcfs(const PortRef& ref, const FcfChoice& choice, json& out, Entry&& entry)
{
    // With the link down the answer is an empty list with inUse 0, whatever "fcfs" holds.
    // chooseFcf yields at most one index, so inUse is only 0 or 1. An FCF that is available but
    // filtered out by VLAN, names or mode still shows as available. `entry` adds the fields of the
    // kind being listed.
    json list = json::array();
    uint32_t inUse = 0;
    if (linkUp(ref)) {
        const json& fcfs = fcfsOf(ref);
        int chosen = chooseFcf(choice, fcfs);
        for (size_t i = 0; i < fcfs.size(); ++i) {
            const json& f = fcfs[i];
            // When chooseFcf returns -1, no index equals `chosen`. An absent "available" counts as
            // available, as it does in chooseFcf.
            uint32_t state = static_cast<int>(i) == chosen ? MX_FCF_STATE_IN_USE
                             : f.value("available", true)  ? MX_FCF_STATE_AVAILABLE
                                                           : MX_FCF_STATE_UNAVAILABLE;
            inUse += state == MX_FCF_STATE_IN_USE;
            list.push_back(entry(f, state));
        }
    }
    out["fcfs"] = list;
    out["inUse"] = inUse;
    return 0;
}

// The fields both list forms share. fcMap is cut to 24 bits and priority to 16 bits for the C
// records. Missing names list as 00:00:00:00:00:00:00:00.
json commonFcf(const json& f, uint32_t state)
{
    uint8_t fabric[8], sw[8], mac[6];
    bytesAt(f, "fabricName", fabric);
    bytesAt(f, "switchName", sw);
    bytesAt(f, "mac", mac);
    return {{"fabricName", nameText(fabric)},
            {"switchName", nameText(sw)},
            {"mac", macText(mac)},
            {"state", state},
            {"fcMap", number(f, "fcMap") & 0xFFFFFFu},
            {"lkaPeriod", number(f, "lkaPeriod")},
            {"priority", number(f, "priority") & 0xFFFFu}};
}

}  // namespace

// Dispatches on the NAA nibble. NAA 1 must begin 10:00, so 10:00:50:eb:... passes and 11:00:...
// fails. NAA 2, 3, 5 and C to F pass with any remaining bytes, which includes the all-FF any-name.
// Any other nibble, for example 40:..., fails.
bool validWwn(const uint8_t name[8])
{
    switch (name[0] >> 4) {
    case 0x1: return name[0] == 0x10 && name[1] == 0x00;
    case 0x2:
    case 0x3:
    case 0x5:
    case 0xC:
    case 0xD:
    case 0xE:
    case 0xF: return true;
    default: return false;
    }
}

// Filters the FCFs first. It skips non-objects and unavailable FCFs, and FCFs off a fixed VLAN.
// With byFcMap it also skips an FCF whose 24-bit FC-MAP differs; otherwise, when addressModes is
// set, it skips an FCF that shares none of those bits. The survivors are ranked by (names match ?
// 0 : 1, priority), compared in order. Example: FCF0 has priority 128 and unmatched names, FCF1
// has priority 200 and matching names; FCF1 wins, because (0,200) < (1,128).
int chooseFcf(const FcfChoice& c, const json& fcfs)
{
    int best = -1;
    std::tuple<int, uint32_t> bestRank{};
    for (size_t i = 0; i < fcfs.size(); ++i) {
        const json& f = fcfs[i];
        if (!f.is_object() || !f.value("available", true))
            continue;
        // A malformed "vlans" throws here even when the VLAN is not fixed, which ends the whole
        // choice.
        std::vector<uint32_t> vlans = vlansOf(f);
        if (c.vlanFixed && std::find(vlans.begin(), vlans.end(), c.vlanId) == vlans.end())
            continue;
        bool preferred = true;
        // When choosing by FC-MAP, every survivor keeps preferred = true, so only priority and
        // then model order rank them.
        if (c.byFcMap) {
            if ((number(f, "fcMap") & 0xFFFFFFu) != (c.fcMap & 0xFFFFFFu))
                continue;
        } else {
            if (c.addressModes && !(number(f, "addressModes") & c.addressModes))
                continue;
            uint8_t fabric[8], sw[8];
            bytesAt(f, "fabricName", fabric);
            bytesAt(f, "switchName", sw);
            preferred = nameMatches(c.fabricName, fabric) && nameMatches(c.switchName, sw);
        }
        std::tuple<int, uint32_t> rank{preferred ? 0 : 1, number(f, "priority")};
        // The comparison is strict, so on an equal rank the earlier FCF stays chosen; this gives
        // the model-order tiebreak.
        if (best < 0 || rank < bestRank) {
            best = static_cast<int>(i);
            bestRank = rank;
        }
    }
    return best;
}

// ---- converged FCoE functions ------------------------------------------------------------

int getFcfConnectList(const Model& model, const json& in, json& out)
{
    // Reads the settings themselves, not inEffect, so a change waiting for the next reboot already
    // shows here.
    PortRef ref;
    const json* fip = nullptr;
    if (int status = findFip(model, in, FipKind::Converged, ref, fip))
        return status;
    const json& c = sectionOf(*fip, "connectList");
    uint8_t fabric[8], sw[8];
    bytesAt(c, "fabricName", fabric);
    bytesAt(c, "switchName", sw);
    out = {{"flags", number(c, "flags")},
           {"vlanId", number(c, "vlanId") & 0xFFFFu},
           {"fabricName", nameText(fabric)},
           {"switchName", nameText(sw)}};
    return 0;
}

// Checks the whole request before touching the model. A wrong header gives MX_ERR_INVALID_ARG.
// Unreadable names throw BadInput. A VLAN above 4095 gives MX_ERR_INVALID_ARG. A name that fails
// validWwn gives MX_ERR_NO_SUCH_ADAPTER.
int setFcfConnectList(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    const json* fip = nullptr;
    if (int status = findFip(model, in, FipKind::Converged, ref, fip))
        return status;
    // The entry is written as one entry of version 1 with its two 8-byte names.
    if (inputUint(in, "version") != 1 || inputUint(in, "entries") != 1 || inputUint(in, "namesLength") != 16)
        return MX_ERR_INVALID_ARG;
    // flags are stored as given, with no check of their bits.
    uint32_t flags = inputUint(in, "flags");
    uint32_t vlan = inputUint(in, "vlanId");
    uint8_t fabric[8], sw[8];
    inputName(in, "fabricName", fabric);
    inputName(in, "switchName", sw);
    if (vlan > kMaxVlan)
        return MX_ERR_INVALID_ARG;
    if (!validWwn(fabric) || !validWwn(sw))
        return MX_ERR_NO_SUCH_ADAPTER;
    // Every check has passed by now, so a refused request never creates an "applied" snapshot.
    json& c = fipMutable(model, ref)["connectList"];
    c["flags"] = hexText(flags, 2);
    c["vlanId"] = vlan;
    c["fabricName"] = nameText(fabric);
    c["switchName"] = nameText(sw);
    return 0;
}

// Reads the settings, not inEffect. An unset FC-MAP reads as 0x0EFC00 and an unset VLAN as 0.
int getCinParams(const Model& model, const json& in, json& out)
{
    PortRef ref;
    const json* fip = nullptr;
    if (int status = findFip(model, in, FipKind::Converged, ref, fip))
        return status;
    const json& cin = sectionOf(*fip, "cin");
    out = {{"fcMap", number(cin, "fcMap", 0x0EFC00) & 0xFFFFFFu}, {"vlanId", number(cin, "vlanId") & 0xFFFFu}};
    return 0;
}

int setCinParams(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    const json* fip = nullptr;
    if (int status = findFip(model, in, FipKind::Converged, ref, fip))
        return status;
    // The feature is looked up under its number written as decimal text in the merged "features"
    // section. When it is absent, cin stays 255 and the change is allowed; only an explicit 0
    // refuses it.
    json features = mergedSection(ref, "features");
    uint64_t cin = 255;
    if (auto it = features.find(std::to_string(MX_FEATURE_FIP_CIN)); it != features.end())
        jsonNumber(*it, cin);
    if (cin == 0)
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    uint32_t fcMap = inputUint(in, "fcMap");
    bool vlanValid = inputUint(in, "vlanIdValid") == 1;
    uint32_t vlan = inputUint(in, "vlanId");
    // validFcMap looks only at bits 8 to 23, so the 24-bit bound comes first; without it 0x10EFC00
    // would pass. Examples: 0x0EFC2A is accepted, since the low byte is free, and 0x0EFD00 is
    // refused.
    if (fcMap > 0xFFFFFFu || !validFcMap(fcMap) || (vlanValid && vlan > kMaxVlan))
        return MX_ERR_INVALID_ARG;
    json& c = fipMutable(model, ref)["cin"];
    c["fcMap"] = hexText(fcMap, 6);
    // Only vlanIdValid equal to 1 writes the VLAN; any other value keeps the VLAN stored before.
    if (vlanValid)
        c["vlanId"] = vlan;
    return 0;
}

int getCnaFcfList(const Model& model, const json& in, json& out)
{
    PortRef ref;
    const json* fip = nullptr;
    if (int status = findFip(model, in, FipKind::Converged, ref, fip))
        return status;
    // The choice uses the connect list that is in effect; the CIN settings play no part in it. The
    // VLAN is pinned only when the fixed-VLAN flag is set.
    const json& c = inEffect(*fip, "connectList");
    FcfChoice choice;
    choice.vlanFixed = (number(c, "flags") & kVlanFixed) != 0;
    choice.vlanId = number(c, "vlanId");
    bytesAt(c, "fabricName", choice.fabricName);
    bytesAt(c, "switchName", choice.switchName);
    // The converged list entry carries the FCF's whole VLAN list; the C entry turns it into a
    // bitmap.
    return listFcfs(ref, choice, out, [](const json& f, uint32_t state) {
        json e = commonFcf(f, state);
        e["vlans"] = vlansOf(f);
        return e;
    });
}

// ---- ports behind a Talon bridge -----------------------------------------------------------

int getTalonFipParams(const Model& model, const json& in, json& out)
{
    PortRef ref;
    const json* fip = nullptr;
    if (int status = findFip(model, in, FipKind::Talon, ref, fip))
        return status;
    // Reads the settings, not inEffect. fipMode comes back as 0 or 1 whatever number is stored.
    const json& t = sectionOf(*fip, "talon");
    uint8_t fabric[8], sw[8];
    bytesAt(t, "fabricName", fabric);
    bytesAt(t, "switchName", sw);
    out = {{"fipMode", number(t, "fipMode") ? 1 : 0},
           {"switchName", nameText(sw)},
           {"fabricName", nameText(fabric)},
           {"supportedModes", number(t, "supportedModes") & 0xFFu},
           {"preferredMode", number(t, "preferredMode") & 0xFFu},
           {"discoveryTimeout", number(t, "discoveryTimeout") & 0xFFFFu},
           {"vlanId", number(t, "vlanId") & 0xFFFFu},
           {"fcMap", number(t, "fcMap", 0x0EFC00) & 0xFFFFFFu},
           {"fipOffVlanId", number(t, "fipOffVlanId") & 0xFFFFu}};
    return 0;
}

int setTalonFipParams(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    const json* fip = nullptr;
    if (int status = findFip(model, in, FipKind::Talon, ref, fip))
        return status;
    uint32_t mode = inputUint(in, "fipMode");
    if (mode > 1)
        return MX_ERR_INVALID_ARG;
    // Works on a copy of the current section, so the fields of the other mode stay as they were.
    // For example, turning FIP off keeps the names for a later switch back on. discoveryTimeout is
    // not part of the request and is kept.
    json t = sectionOf(*fip, "talon");
    t["fipMode"] = mode;
    if (mode == 1) {
        uint8_t fabric[8], sw[8];
        inputName(in, "fabricName", fabric);
        inputName(in, "switchName", sw);
        uint32_t supported = inputUint(in, "supportedModes");
        uint32_t preferred = inputUint(in, "preferredMode");
        uint32_t vlan = inputUint(in, "vlanId");
        // supportedModes must be 1 to 3 and preferredMode 1 or 2. The VLAN is bounded by 16 bits
        // here, not by 4095.
        if (supported < 1 || supported > 3 || preferred < 1 || preferred > 2 || vlan > 0xFFFF)
            return MX_ERR_INVALID_ARG;
        if (!validWwn(fabric) || !validWwn(sw))
            return MX_ERR_NO_SUCH_ADAPTER;
        t["fabricName"] = nameText(fabric);
        t["switchName"] = nameText(sw);
        t["supportedModes"] = supported;
        t["preferredMode"] = preferred;
        t["vlanId"] = vlan;
    } else {
        // The FC-MAP is cut to 24 bits before the check, so 0x010EFC00 is accepted and stored as
        // "0x0EFC00".
        uint32_t fcMap = inputUint(in, "fcMap") & 0xFFFFFFu;
        uint32_t vlan = inputUint(in, "fipOffVlanId");
        if (!validFcMap(fcMap) || vlan > 0xFFFF)
            return MX_ERR_INVALID_ARG;
        t["fcMap"] = hexText(fcMap, 6);
        t["fipOffVlanId"] = vlan;
    }
    // The section is written back only after every check has passed, and through fipMutable, so
    // the settings in effect are kept as "applied" first.
    fipMutable(model, ref)["talon"] = t;
    return 0;
}

int getTalonFcfList(const Model& model, const json& in, json& out)
{
    PortRef ref;
    const json* fip = nullptr;
    if (int status = findFip(model, in, FipKind::Talon, ref, fip))
        return status;
    // With FIP on, VLAN 0 means any VLAN, the names rank FCFs, and supportedModes filters them.
    // With FIP off, the FC-MAP selects the FCF and fipOffVlanId 0 means any VLAN.
    const json& t = inEffect(*fip, "talon");
    FcfChoice choice;
    if (number(t, "fipMode")) {
        choice.vlanId = number(t, "vlanId");
        choice.vlanFixed = choice.vlanId != 0;
        choice.addressModes = number(t, "supportedModes");
        bytesAt(t, "fabricName", choice.fabricName);
        bytesAt(t, "switchName", choice.switchName);
    } else {
        choice.byFcMap = true;
        choice.fcMap = number(t, "fcMap", 0x0EFC00);
        choice.vlanId = number(t, "fipOffVlanId");
        choice.vlanFixed = choice.vlanId != 0;
    }
    // The Talon list entry has a single VLAN: the FCF's first one, or 0 when it lists none.
    return listFcfs(ref, choice, out, [](const json& f, uint32_t state) {
        json e = commonFcf(f, state);
        std::vector<uint32_t> vlans = vlansOf(f);
        e["vlanId"] = vlans.empty() ? 0 : vlans[0];
        e["ctrlFlags"] = number(f, "ctrlFlags") & 0xFFFFu;
        e["addressModes"] = number(f, "addressModes") & 0xFFFFu;
        return e;
    });
}

// ---- outside the program -------------------------------------------------------------------

void rebootFip(ModelEdit& model)
{
    // The settings themselves are in effect from now on.
    std::vector<PortRef> waiting;
    // Collects the waiting ports first and erases afterwards, so the model is not edited while
    // forEachPort walks it. Ports without "applied" are left untouched.
    model.forEachPort([&](const PortRef& ref) {
        if (fipOf(ref).contains("applied"))
            waiting.push_back(ref);
    });
    for (const PortRef& ref : waiting)
        model.portMutable(ref).port->at("fip").erase("applied");
}

// Matches on the MAC, whatever the port's link state. Unreadable MAC text gives
// MX_ERR_INVALID_ARG. Only the first FCF with that MAC changes. No match gives
// MX_ERR_NOT_SUPPORTED. An FCF whose stored MAC is malformed throws in bytesAt.
int setFcfAvailable(ModelEdit& model, const MX_WWN& address, const std::string& mac, bool available)
{
    PortRef ref = model.findPort(address);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    MX_WWN wanted{};
    if (!parseAddrText(mac, wanted))
        return MX_ERR_INVALID_ARG;
    const json& fcfs = fcfsOf(ref);
    for (size_t i = 0; i < fcfs.size(); ++i) {
        uint8_t have[6];
        bytesAt(fcfs[i], "mac", have);
        // parseAddrText fills an MX_WWN, so only its first 6 bytes are compared with the FCF's
        // MAC.
        if (std::memcmp(have, wanted.wwn, 6) == 0) {
            model.portMutable(ref).port->at("fcfs").at(i)["available"] = available;
            return 0;
        }
    }
    return MX_ERR_NOT_SUPPORTED;
}

}  // namespace mx::cna

// ---- C entries ---------------------------------------------------------------------------
namespace {

using mx::json;

// The port goes into the request as "adapter" text, the form inputPort reads on the model side.
MX_STATUS run(const mx::OpDef& op, const MX_WWN& proxy, const MX_WWN& address, json in, json& out)
{
    in["adapter"] = mx::addrText(address);
    return mx::call(op, &proxy, in, out);
}

// A missing key, or a value that does not fit, throws; the guard around each C entry turns that
// into a status.
uint32_t u32(const json& object, const char* key) { return object.at(key).get<uint32_t>(); }

// An 8-byte name or a MAC address of an answer.
template <size_t N>
void bytesOf(const json& object, const char* key, uint8_t (&out)[N])
{
    // Reads an answer's name or MAC text and keeps the first N bytes: 8 for names, 6 for MACs.
    MX_WWN w{};
    if (!mx::parseAddrText(object.at(key).get<std::string>(), w))
        throw std::runtime_error("not an address");
    std::memcpy(out, w.wwn, N);
}

std::string nameText(const uint8_t name[8])
{
    MX_WWN w;
    std::memcpy(w.wwn, name, 8);
    return mx::addrText(w);
}

// Fills a caller's FCF list: the header's count word holds its room on entry. A list
// too small gets MX_ERR_BUFFER_TOO_SMALL and the count needed.
template <class Entry, class Fill>
MX_STATUS fillList(const mx::OpDef& op, const MX_WWN& proxy, const MX_WWN& address, void* list, Fill&& fill)
{
    // The first 32-bit word of `list` holds its room in entries. When the answer has more entries
    // than that, only the count word is rewritten, to the count needed, and no entry is copied.
    // Example: room 2 and three FCFs give count 3 and MX_ERR_BUFFER_TOO_SMALL. Otherwise entries
    // follow MX_FCF_LIST_HEADER, with the count at offset 0 and inUse at offset 4. memcpy is used
    // because `list` may be unaligned.
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        uint8_t* bytes = static_cast<uint8_t*>(list);
        uint32_t room = 0;
        std::memcpy(&room, bytes, sizeof room);
        json out;
        int status = run(op, proxy, address, json::object(), out);
        if (status != 0)
            return status;
        const json& fcfs = out.at("fcfs");
        if (!fcfs.is_array())
            return MX_ERR_MODEL;
        uint32_t count = static_cast<uint32_t>(fcfs.size());
        if (count > room) {
            std::memcpy(bytes, &count, sizeof count);
            return MX_ERR_BUFFER_TOO_SMALL;
        }
        for (uint32_t i = 0; i < count; ++i) {
            Entry e;
            // Zeroing lets fill set only the fields it knows; in particular the VLAN bitmap must
            // start clear before bits are set into it.
            std::memset(&e, 0, sizeof e);
            fill(fcfs[i], e);
            std::memcpy(bytes + MX_FCF_LIST_HEADER + size_t{i} * sizeof e, &e, sizeof e);
        }
        uint32_t inUse = u32(out, "inUse");
        std::memcpy(bytes, &count, sizeof count);
        std::memcpy(bytes + 4, &inUse, sizeof inUse);
        return MX_OK;
    });
}

}  // namespace

// Builds the record locally and copies it out at the end, so a failure leaves the caller's entry
// unchanged. version, entries and namesLength come back zero.
extern "C" MX_STATUS MX_CNA_FCOE_GetFCFConnectList(MX_WWN proxy, MX_WWN address, MX_FCF_CONNECT_ENTRY* entry)
{
    if (!entry)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = run(mx::cna::op("CNA_FCOE_GetFCFConnectList"), proxy, address, json::object(), out);
        if (status != 0)
            return status;
        MX_FCF_CONNECT_ENTRY e;
        std::memset(&e, 0, sizeof e);
        e.flags = u32(out, "flags");
        e.vlanId = static_cast<uint16_t>(u32(out, "vlanId"));
        bytesOf(out, "fabricName", e.fabricName);
        bytesOf(out, "switchName", e.switchName);
        std::memcpy(entry, &e, sizeof e);
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_CNA_FCOE_SetFCFConnectList(MX_WWN proxy, MX_WWN address, const MX_FCF_CONNECT_ENTRY* entry)
{
    if (!entry)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        // The header fields are passed through unchecked; setFcfConnectList refuses anything but
        // version 1, one entry and namesLength 16.
        json in = {{"version", entry->version},       {"entries", entry->entries},
                   {"namesLength", entry->namesLength}, {"flags", entry->flags},
                   {"vlanId", entry->vlanId},         {"fabricName", nameText(entry->fabricName)},
                   {"switchName", nameText(entry->switchName)}};
        json out;
        return run(mx::cna::op("CNA_FCOE_SetFCFConnectList"), proxy, address, in, out);
    });
}

extern "C" MX_STATUS MX_CNA_FCOE_GetFIPParams(MX_WWN proxy, MX_WWN address, MX_CNA_CIN_PARAMS* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = run(mx::cna::op("CNA_FCOE_GetFIPParams"), proxy, address, json::object(), out);
        if (status != 0)
            return status;
        MX_CNA_CIN_PARAMS r;
        std::memset(&r, 0, sizeof r);
        uint32_t fcMap = u32(out, "fcMap");
        // The 24-bit FC-MAP is written high byte first: 0x0EFC00 becomes {0x0E, 0xFC, 0x00}.
        r.fcMap[0] = static_cast<uint8_t>(fcMap >> 16);
        r.fcMap[1] = static_cast<uint8_t>(fcMap >> 8);
        r.fcMap[2] = static_cast<uint8_t>(fcMap);
        r.vlanId = static_cast<uint16_t>(u32(out, "vlanId"));
        std::memcpy(record, &r, sizeof r);
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_CNA_FCOE_SetFIPParams(MX_WWN proxy, MX_WWN address, const MX_CNA_CIN_PARAMS* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        // Rebuilds the 24-bit value from the three bytes, high byte first, the reverse of the get.
        uint32_t fcMap = (uint32_t{record->fcMap[0]} << 16) | (uint32_t{record->fcMap[1]} << 8) | record->fcMap[2];
        // vlanIdValid goes through as given; setCinParams writes the VLAN only when it is 1.
        json in = {{"fcMap", fcMap}, {"vlanIdValid", record->vlanIdValid}, {"vlanId", record->vlanId}};
        json out;
        return run(mx::cna::op("CNA_FCOE_SetFIPParams"), proxy, address, in, out);
    });
}

extern "C" MX_STATUS MX_GetFcoeFipParams(MX_WWN proxy, MX_WWN address, MX_FCOE_FIP_PARAMS* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = run(mx::cna::op("GetFcoeFipParams"), proxy, address, json::object(), out);
        if (status != 0)
            return status;
        MX_FCOE_FIP_PARAMS r;
        std::memset(&r, 0, sizeof r);
        // The caller's request word is kept; every other field is answered or left zero.
        r.request = record->request;
        r.fipMode = static_cast<uint8_t>(u32(out, "fipMode"));
        // With FIP on, the names, modes, timeout and VLAN are filled. With FIP off, only the
        // fipOff FC-MAP and VLAN are filled.
        if (r.fipMode) {
            bytesOf(out, "switchName", r.at8.switchName);
            bytesOf(out, "fabricName", r.fabricName);
            r.supportedModes = static_cast<uint8_t>(u32(out, "supportedModes"));
            r.preferredMode = static_cast<uint8_t>(u32(out, "preferredMode"));
            r.discoveryTimeout = static_cast<uint16_t>(u32(out, "discoveryTimeout"));
            r.vlanId = static_cast<uint16_t>(u32(out, "vlanId"));
        } else {
            r.at8.fipOff.fcMap = u32(out, "fcMap");
            r.at8.fipOff.vlanId = static_cast<uint16_t>(u32(out, "fipOffVlanId"));
        }
        std::memcpy(record, &r, sizeof r);
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_SetFcoeFipParams(MX_WWN proxy, MX_WWN address, const MX_FCOE_FIP_PARAMS* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        MX_FCOE_FIP_PARAMS r;
        std::memcpy(&r, record, sizeof r);
        json in = {{"fipMode", r.fipMode}};
        // Only the fields of the chosen mode are sent; setTalonFipParams keeps the stored fields
        // of the other mode.
        if (r.fipMode) {
            in["switchName"] = nameText(r.at8.switchName);
            in["fabricName"] = nameText(r.fabricName);
            in["supportedModes"] = r.supportedModes;
            in["preferredMode"] = r.preferredMode;
            in["vlanId"] = r.vlanId;
        } else {
            in["fcMap"] = r.at8.fipOff.fcMap;
            in["fipOffVlanId"] = r.at8.fipOff.vlanId;
        }
        json out;
        return run(mx::cna::op("SetFcoeFipParams"), proxy, address, in, out);
    });
}

extern "C" MX_STATUS MX_CNA_FCOE_GetFcfList(MX_WWN proxy, MX_WWN address, void* list)
{
    return fillList<MX_CNA_FCF_ENTRY>(
        mx::cna::op("CNA_FCOE_GetFcfList"), proxy, address, list, [](const json& f, MX_CNA_FCF_ENTRY& e) {
            bytesOf(f, "fabricName", e.fabricName);
            bytesOf(f, "switchName", e.switchName);
            bytesOf(f, "mac", e.mac);
            e.state = static_cast<uint16_t>(u32(f, "state"));
            // Each VLAN sets one bit, byte vlan/8 and bit vlan%8: VLAN 1002 sets bit 2 of byte
            // 125. VLANs beyond the bitmap's size are dropped.
            for (const json& v : f.at("vlans")) {
                uint32_t vlan = v.get<uint32_t>();
                if (vlan < 8 * sizeof e.vlanBitmap)
                    e.vlanBitmap[vlan / 8] |= static_cast<uint8_t>(1u << (vlan % 8));
            }
            uint32_t fcMap = u32(f, "fcMap");
            e.fcMap[0] = static_cast<uint8_t>(fcMap >> 16);
            e.fcMap[1] = static_cast<uint8_t>(fcMap >> 8);
            e.fcMap[2] = static_cast<uint8_t>(fcMap);
            e.lkaPeriod = u32(f, "lkaPeriod");
            e.priority = static_cast<uint16_t>(u32(f, "priority"));
        });
}

extern "C" MX_STATUS MX_GetFcfList(MX_WWN proxy, MX_WWN address, void* list)
{
    return fillList<MX_FCF_ENTRY>(mx::cna::op("GetFcfList"), proxy, address, list, [](const json& f, MX_FCF_ENTRY& e) {
        bytesOf(f, "mac", e.mac);
        e.vlanId = static_cast<uint16_t>(u32(f, "vlanId"));
        bytesOf(f, "switchName", e.switchName);
        bytesOf(f, "fabricName", e.fabricName);
        e.fcMap = u32(f, "fcMap");
        e.lkaPeriod = u32(f, "lkaPeriod");
        e.state = static_cast<uint16_t>(u32(f, "state"));
        e.ctrlFlags = static_cast<uint16_t>(u32(f, "ctrlFlags"));
        e.addressModes = static_cast<uint16_t>(u32(f, "addressModes"));
        e.priority = static_cast<uint16_t>(u32(f, "priority"));
    });
}
