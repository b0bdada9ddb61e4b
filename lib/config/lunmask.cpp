// LUN masking and Priolane in the host model. The masking levels and views are those of
// the port's targets (lib/info/targets.h); Priolane is kept per LUN, by the WWPN of the
// port (physical or virtual) it is enabled through. A reboot puts the configuration in
// effect.
#include "lib/config/bindings.h"

#include "lib/core/clock.h"
#include "lib/core/records.h"
#include "lib/info/targets.h"
#include "lib/virt/vports.h"
#include "mgmt/mx_config.h"
#include "mgmt/mx_virt.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace mx::config {

using namespace mx::scsi;

namespace {

// A target found on a port: its PortRef, a pointer to the target's entry in that port, and its
// position in "targets". The setters use that position to reach the same entry again after
// portMutable.
struct TargetAt {
    PortRef ref;
    const json* target = nullptr;
    size_t index = 0;
};

// The port and target a request names; `status` says why not.
TargetAt requestTarget(const Model& model, const json& in, int& status)
{
    // A port without an FC side is refused before the target text is read. Unparsable target text
    // throws BadInput instead of returning a status. A target that is found but not logged in is
    // treated as absent.
    TargetAt at;
    at.ref = inputPort(model, in);
    status = 0;
    if (!at.ref) {
        status = MX_ERR_NO_SUCH_ADAPTER;
        return at;
    }
    if (!hasFcSide(at.ref)) {
        status = MX_ERR_FUNCTION_NOT_SUPPORTED;
        return at;
    }
    MX_WWN wwpn{};
    if (!parseAddrText(inputText(in, "target"), wwpn))
        throw BadInput("target is not a world wide name");
    at.target = findTarget(*at.ref.port, wwpn, &at.index);
    if (!at.target || !targetLoggedIn(*at.target)) {
        at.target = nullptr;
        status = MX_ERR_NO_SUCH_TARGET;
    }
    return at;
}

// The views a change goes to: option 0 the driver, 1 the configuration, 2 both.
bool changeViews(uint32_t option, std::vector<View>& views)
{
    // Example: option 0 gives Driver, 1 gives Config, 2 gives Driver then Config. Any option above
    // 2 is refused, leaving views empty.
    views.clear();
    if (option > MX_DEST_BOTH)
        return false;
    if (option != MX_SOURCE_CONFIG)
        views.push_back(View::Driver);
    if (option != MX_SOURCE_DRIVER)
        views.push_back(View::Config);
    return true;
}

bool readView(uint32_t option, View& view)
{
    // A read comes from a single view, so option 2 (both) is refused here.
    if (option > MX_SOURCE_CONFIG)
        return false;
    view = option == MX_SOURCE_CONFIG ? View::Config : View::Driver;
    return true;
}

// The port a Priolane request goes through: the physical port (its own WWPN) or one of
// its vports, which must reach the target.
int priolanePort(const TargetAt& at, const json& in, std::string& through)
{
    MX_WWN vport{};
    if (!parseAddrText(inputText(in, "vport"), vport))
        throw BadInput("vport is not a world wide name");
    MX_WWN own = portAddress(*at.ref.port);
    through = addrText(vport);
    // When the request names the port's own WWPN, `through` is that address and no vport test is
    // made.
    if (std::memcmp(own.wwn, vport.wwn, 8) == 0)
        return 0;
    const json* v = virt::findVport(*at.ref.port, vport);
    // A vport must be listed at the current time and must reach the target; otherwise the request
    // is refused.
    if (!v || !virt::vportListed(*v, nowMs()))
        return MX_ERR_NO_SUCH_VPORT;
    return virt::vportReaches(*v, *at.target) ? 0 : MX_ERR_NO_SUCH_TARGET;
}

bool priolaneIn(const json& lun, View view, const std::string& through)
{
    auto p = lun.find("priolane");
    if (p == lun.end() || !p->is_object())
        return false;
    // Entries are compared as parsed 8-byte WWNs, so another text form of the same WWN still
    // matches. Entries that do not parse are skipped.
    for (const json& wwpn : arrayAt(*p, viewKey(view))) {
        MX_WWN a{}, b{};
        if (wwpn.is_string() && parseAddrText(wwpn.get<std::string>(), a) && parseAddrText(through, b) &&
            std::memcmp(a.wwn, b.wwn, 8) == 0)
            return true;
    }
    return false;
}

void setPriolane(json& lun, View view, const std::string& through, bool enabled)
{
    // Creates the priolane object and the view's list when they are missing or have the wrong
    // type.
    json& p = lun["priolane"];
    if (!p.is_object())
        p = json::object();
    json& list = p[viewKey(view)];
    if (!list.is_array())
        list = json::array();
    json kept = json::array();
    // Removes entries whose text equals `through` exactly, then appends it when enabling. Enabling
    // twice leaves one entry, and disabling removes it.
    for (json& wwpn : list)
        if (!(wwpn.is_string() && wwpn.get<std::string>() == through))
            kept.push_back(std::move(wwpn));
    if (enabled)
        kept.push_back(through);
    list = std::move(kept);
}

}  // namespace

int setLunMask(ModelEdit& model, const json& in, json&)
{
    int status = 0;
    TargetAt at = requestTarget(model, in, status);
    if (!at.target)
        return status;
    std::vector<View> views;
    if (!changeViews(inputUint(in, "option"), views))
        return MX_ERR_INVALID_ARG;
    uint32_t op = inputUint(in, "op");
    // With the MX_MASK_CLEAR bit set the flag is cleared (masked); without it, it is set
    // (unmasked). The remaining bits must name exactly one level.
    uint32_t level = op & ~MX_MASK_CLEAR;
    bool unmask = (op & MX_MASK_CLEAR) == 0;
    if (level != MX_UNMASK_HBA && level != MX_UNMASK_TARGET && level != MX_UNMASK_LUN)
        return MX_ERR_INVALID_ARG;
    uint64_t first = inputUint(in, "first");
    uint64_t count = inputUint(in, "count");
    if (count == 0)
        return MX_ERR_INVALID_ARG;

    // LUN level: every LUN of the range must exist before any is changed.
    std::vector<size_t> luns;
    // Only LUN-level requests read and check the LUN range; the HBA and target levels ignore first
    // and count beyond the zero test.
    if (level == MX_UNMASK_LUN) {
        const json& all = arrayAt(*at.target, "luns");
        std::set<uint64_t> wanted;
        for (size_t i = 0; i < all.size(); ++i) {
            uint64_t osLun = osLunOf(fcpLunOf(all[i]));
            // Written as osLun - first < count so that first + count cannot overflow. Example:
            // first 4 and count 3 select OS LUNs 4, 5 and 6. The set keeps only the first LUN of a
            // repeated OS LUN.
            if (osLun >= first && osLun - first < count && wanted.insert(osLun).second)
                luns.push_back(i);
        }
        // Any OS LUN of the range that is absent leaves wanted smaller than count, so the request
        // fails before anything changes.
        if (wanted.size() != count)
            return MX_ERR_NO_SUCH_LUN;
    }
    // The port is taken for changing only after every check has passed. at.index selects the same
    // target in the editable port.
    json& port = *model.portMutable(at.ref).port;
    json& target = port["targets"].at(at.index);
    // Each chosen view receives the same change, at the level the request names.
    for (View view : views) {
        if (level == MX_UNMASK_HBA)
            setFlagIn(port["lunMasking"], "hbaUnmasked", view, unmask);
        else if (level == MX_UNMASK_TARGET)
            setFlagIn(target, "targetUnmasked", view, unmask);
        else
            for (size_t i : luns)
                setFlagIn(target["luns"].at(i), "unmasked", view, unmask);
    }
    return 0;
}

int getLunUnMaskByHba(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (!hasFcSide(ref))
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    View view;
    if (!readView(inputUint(in, "option"), view))
        return MX_ERR_INVALID_ARG;
    // The reply state is MX_UNMASK_HBA when the HBA flag is set in the chosen view, otherwise 0.
    out["state"] = hbaUnmasked(*ref.port, view) ? MX_UNMASK_HBA : 0u;
    return 0;
}

int getLunUnMaskByTarget(const Model& model, const json& in, json& out)
{
    int status = 0;
    TargetAt at = requestTarget(model, in, status);
    if (!at.target)
        return status;
    View view;
    if (!readView(inputUint(in, "option"), view))
        return MX_ERR_INVALID_ARG;
    out["state"] = levelBits(*at.ref.port, *at.target, view);
    return 0;
}

int getOASLunList(const Model& model, const json& in, json& out)
{
    int status = 0;
    TargetAt at = requestTarget(model, in, status);
    if (!at.target)
        return status;
    View view;
    if (!readView(inputUint(in, "option"), view))
        return MX_ERR_INVALID_ARG;
    std::string through;
    if (int refused = priolanePort(at, in, through))
        return refused;
    json luns = json::array();
    for (const json& lun : arrayAt(*at.target, "luns")) {
        // Only LUNs that lunSeen reports for this port and target are listed. "enabled" reflects
        // Priolane through the chosen port, in the chosen view.
        if (!lunSeen(*at.ref.port, *at.target, lun))
            continue;
        Lun8 fcp = fcpLunOf(lun);
        luns.push_back(json{{"fcpLun", lun8Text(fcp)}, {"osLun", osLunOf(fcp)}, {"enabled", priolaneIn(lun, view, through)}});
    }
    out["luns"] = std::move(luns);
    return 0;
}

int setOASLunState(ModelEdit& model, const json& in, json&)
{
    int status = 0;
    TargetAt at = requestTarget(model, in, status);
    if (!at.target)
        return status;
    std::vector<View> views;
    uint32_t state = inputUint(in, "state");
    // The state must be 0 (disable) or 1 (enable).
    if (!changeViews(inputUint(in, "option"), views) || state > 1)
        return MX_ERR_INVALID_ARG;
    std::string through;
    if (int refused = priolanePort(at, in, through))
        return refused;
    auto osLun = in.find("lun");
    // "lun" must be an unsigned JSON number; anything else throws BadInput.
    if (osLun == in.end() || !osLun->is_number_unsigned())
        throw BadInput("lun is not a number");
    size_t index = 0;
    const json* lun = findLunByOsLun(*at.target, osLun->get<uint64_t>(), &index);
    if (!lun)
        return MX_ERR_NO_SUCH_LUN;
    // Enabling is refused if the LUN is masked in any chosen view. Every view is checked before
    // any change, so option 2 never half-applies. Disabling is never refused here.
    for (View view : views)
        if (state == 1 && maskByte(*at.ref.port, *at.target, *lun, view) == 0)
            return MX_ERR_PRIOLANE_MASKED;
    json& changing = (*model.portMutable(at.ref).port)["targets"].at(at.index)["luns"].at(index);
    for (View view : views)
        setPriolane(changing, view, through, state == 1);
    return 0;
}

void rebootLunMasking(ModelEdit& model)
{
    // The driver takes the configuration's value of every flag (its default when the
    // configuration has none): temporary changes go.
    auto settle = [](json& object, const char* key, const json& fallback) {
        // A flag is an object holding "driver" and "config" values; a missing or non-object flag
        // is left alone. Example: {"config":false} with fallback true sets driver to false, and {}
        // sets driver to the fallback. Returns true only when driver changed.
        auto it = object.find(key);
        if (it == object.end() || !it->is_object())
            return false;
        json wanted = it->value("config", fallback);
        if (it->value("driver", fallback) == wanted)
            return false;
        (*it)["driver"] = wanted;
        return true;
    };
    // Fallbacks: HBA unmasked, targets and LUNs masked, and an empty Priolane list.
    const json unmasked = true, masked = false, none = json::array();
    for (size_t a = 0; a < model.adapterCount(); ++a) {
        // Work on a copy; the adapter is handed out for changing only when something moved.
        json adapter = model.adapter(a);
        bool changed = false;
        for (json& port : adapter["ports"]) {
            if (!port.is_object())
                continue;
            if (auto m = port.find("lunMasking"); m != port.end() && m->is_object())
                changed |= settle(*m, "hbaUnmasked", unmasked);
            if (auto t = port.find("targets"); t != port.end() && t->is_array())
                for (json& target : *t) {
                    changed |= settle(target, "targetUnmasked", masked);
                    if (auto l = target.find("luns"); l != target.end() && l->is_array())
                        for (json& lun : *l) {
                            changed |= settle(lun, "unmasked", masked);
                            changed |= settle(lun, "priolane", none);
                        }
                }
        }
        // The copy is written back only when some driver value changed.
        if (changed)
            model.adapterMutable(a) = std::move(adapter);
    }
}

}  // namespace mx::config

// ---- the library calls ------------------------------------------------------------------

namespace {

using mx::json;

json targetRequest(const MX_WWN& address, const MX_WWN& target)
{
    return json{{"adapter", mx::addrText(address)}, {"target", mx::addrText(target)}};
}

// *state is written only when the call returns 0; otherwise the caller's value stays untouched.
MX_STATUS stateCall(const mx::OpDef& op, const MX_WWN& proxy, const json& in, uint32_t* state)
{
    json out;
    int status = mx::call(op, &proxy, in, out);
    if (status == 0)
        *state = static_cast<uint32_t>(mx::outNumber(out, "state"));
    return status;
}

}  // namespace

extern "C" MX_STATUS MX_SetLunMask(MX_WWN proxy, MX_WWN address, MX_WWN target, uint32_t option, uint32_t firstLun,
                                   uint32_t lunCount, uint32_t maskOp)
{
    return mx::guard([&] {
        json in = targetRequest(address, target), out;
        in["option"] = option;
        in["first"] = firstLun;
        in["count"] = lunCount;
        in["op"] = maskOp;
        return mx::call(mx::config::op("SetLunMask"), &proxy, in, out);
    });
}

extern "C" MX_STATUS MX_GetLunUnMaskByHba(MX_WWN proxy, MX_WWN address, uint32_t option, uint32_t* state)
{
    // A null state is refused before any request is sent.
    if (!state)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        return stateCall(mx::config::op("GetLunUnMaskByHba"), proxy,
                         json{{"adapter", mx::addrText(address)}, {"option", option}}, state);
    });
}

extern "C" MX_STATUS MX_GetLunUnMaskByTarget(MX_WWN proxy, MX_WWN address, MX_WWN target, uint32_t option,
                                             uint32_t* state)
{
    if (!state)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        json in = targetRequest(address, target);
        in["option"] = option;
        return stateCall(mx::config::op("GetLunUnMaskByTarget"), proxy, in, state);
    });
}

extern "C" MX_STATUS MX_GetOASLunList(MX_WWN proxy, MX_WWN address, MX_WWN vport, MX_WWN target, uint32_t option,
                                      void* list)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json in = targetRequest(address, target), out;
        in["vport"] = mx::addrText(vport);
        in["option"] = option;
        int status = mx::call(mx::config::op("GetOASLunList"), &proxy, in, out);
        if (status != 0)
            return status;
        // Fills the caller's counted list from the reply's "luns", using a null value when the
        // reply is not an object.
        return mx::fillCountedList<MX_OAS_LUN_ENTRY>(
            list, MX_OAS_LIST_HEADER, out.is_object() ? out.value("luns", json()) : json(),
            [](const json& e, MX_OAS_LUN_ENTRY& r) {
                mx::scsi::Lun8 lun{};
                mx::scsi::lun8FromText(mx::outTextOr(e, "fcpLun", std::string()), lun);
                std::memcpy(r.fcpLun, lun.data(), 8);
                // The OS LUN is copied as 8 bytes in host byte order. enabled is 1 only for a
                // boolean true.
                uint64_t osLun = mx::outNumber(e, "osLun");
                std::memcpy(r.osLun, &osLun, 8);
                auto enabled = e.find("enabled");
                r.enabled = enabled != e.end() && enabled->is_boolean() && enabled->get<bool>() ? 1 : 0;
            });
    });
}

extern "C" MX_STATUS MX_SetOASLunState(MX_WWN proxy, MX_WWN address, MX_WWN vport, MX_WWN target, uint64_t lun,
                                       uint32_t state, uint32_t option)
{
    return mx::guard([&] {
        json in = targetRequest(address, target), out;
        in["vport"] = mx::addrText(vport);
        in["lun"] = lun;
        in["state"] = state;
        in["option"] = option;
        return mx::call(mx::config::op("SetOASLunState"), &proxy, in, out);
    });
}
