// Virtual machines of a virtualization host and the vports they use. The host reports
// virtual machines when its server attribute 265 ("vmSupport" of the facts' "server")
// is 1 or 2; the machines are a host section of the adapter model:
//
//   "vmHost": {
//     "serverName": "vmhost01.lab.example",
//     "serverVersion": "...",
//     "managementUrl": "https://vmhost01.lab.example/sdk",
//     "vms": [{
//       "id": "vm-101",                   at most 255 characters
//       "name": "db01", "powerState": 1, "memoryMb": 16384, "guestOs": "...",
//       "wwpns": ["24:01:00:90:fa:c7:11:20"]   the vport WWPNs the VM is given: a vport of
//                                         one of them that exists is the VM's
//     }]
//   }
//
// The server's uptime counts from the host's boot time (state.json).
#include "lib/core/attrs.h"
#include "lib/core/clock.h"
#include "lib/core/records.h"
#include "lib/info/targets.h"
#include "lib/virt/virt_ops.h"
#include "lib/virt/vports.h"
#include "mgmt/mx_virt.h"

#include <cstring>

namespace mx::virt {

namespace {

// Reads the facts on each call: a missing or non-object "server", a missing or non-numeric
// "vmSupport", or any value but 1 or 2 all mean no VM support.
bool vmSupported()
{
    auto server = facts().find("server");
    if (server == facts().end() || !server->is_object())
        return false;
    uint64_t support = 0;
    auto it = server->find("vmSupport");
    return it != server->end() && jsonNumber(*it, support) && (support == 1 || support == 2);
}

// The FC port a request names on a host that reports VMs; `status` says why not.
PortRef vmPort(const Model& model, const json& in, int& status)
{
    // The checks run in this order, so an unknown adapter reports MX_ERR_NO_SUCH_ADAPTER even on a
    // host without VM support; on any failure the returned PortRef is empty, and callers test it
    // and return status.
    PortRef ref = inputPort(model, in);
    status = 0;
    if (!ref)
        status = MX_ERR_NO_SUCH_ADAPTER;
    else if (!scsi::hasFcSide(ref))
        status = MX_ERR_FUNCTION_NOT_SUPPORTED;
    else if (!vmSupported())
        status = MX_ERR_NOT_SUPPORTED;
    return status == 0 ? ref : PortRef{};
}

const json& vmHost(const Model& model)
{
    const json& host = model.hostSection("vmHost");
    static const json empty = json::object();
    // A missing or non-object vmHost section reads as an empty object, so lookups find no VMs
    // instead of failing; the static empty object outlives every caller's reference.
    return host.is_object() ? host : empty;
}

const json* findVm(const Model& model, const std::string& id)
{
    // The first VM object whose id equals the text wins; an entry without an id compares as the
    // empty string.
    for (const json& vm : arrayAt(vmHost(model), "vms"))
        if (vm.is_object() && vm.value("id", std::string()) == id)
            return &vm;
    return nullptr;
}

bool vmUses(const json& vm, const MX_WWN& wwpn)
{
    // Each listed WWPN that parses is compared on all 8 bytes; unparsable and non-string entries
    // are skipped rather than failing the request.
    for (const json& w : arrayAt(vm, "wwpns")) {
        MX_WWN given{};
        if (w.is_string() && parseAddrText(w.get<std::string>(), given) && std::memcmp(given.wwn, wwpn.wwn, 8) == 0)
            return true;
    }
    return false;
}

std::string text(const json& object, const char* key)
{
    // Missing keys and non-string values both give an empty string, so every text output is a
    // string.
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json serverInfo(const Model& model)
{
    const json& host = vmHost(model);
    uint64_t boot = scsi::u64At(model.hostState(), "bootTimeMs", 0);
    uint64_t now = nowMs();
    // Whole seconds since boot: boot 1000000 ms and now 1090500 ms give 90. A boot time of 0 or a
    // clock at or before the boot time gives 0.
    uint64_t uptime = boot && now > boot ? (now - boot) / 1000 : 0;
    // Uptime is capped at 0xFFFFFFFF, the largest value of the 32-bit field fillHostInfo copies it
    // into.
    return json{{"serverName", text(host, "serverName")},
                {"serverVersion", text(host, "serverVersion")},
                {"managementUrl", text(host, "managementUrl")},
                {"uptime", uptime > 0xFFFFFFFFu ? 0xFFFFFFFFu : uptime}};
}

}  // namespace

int vmGetHostInfo(const Model& model, const json& in, json& out)
{
    int status = 0;
    // vmPort has set status to why the port was refused.
    if (!vmPort(model, in, status))
        return status;
    out = serverInfo(model);
    return 0;
}

int listVM(const Model& model, const json& in, json& out)
{
    int status = 0;
    if (!vmPort(model, in, status))
        return status;
    json ids = json::array();
    // Non-object entries are skipped; a VM whose id is missing or not a string is listed as "".
    for (const json& vm : arrayAt(vmHost(model), "vms"))
        if (vm.is_object())
            ids.push_back(text(vm, "id"));
    out["vms"] = std::move(ids);
    return 0;
}

int getVMInfo(const Model& model, const json& in, json& out)
{
    int status = 0;
    if (!vmPort(model, in, status))
        return status;
    const json* vm = findVm(model, inputText(in, "vm"));
    // The port checks come first, so their status wins over a missing VM.
    if (!vm)
        return MX_ERR_NO_SUCH_VM;
    // The host info is repeated under "server"; powerState and memory missing from the VM record
    // answer 0.
    out = json{{"server", serverInfo(model)},
               {"name", text(*vm, "name")},
               {"powerState", scsi::u32At(*vm, "powerState", 0)},
               {"memory", scsi::u32At(*vm, "memoryMb", 0)},
               {"guestOs", text(*vm, "guestOs")}};
    return 0;
}

int getVMFromVPort(const Model& model, const json& in, json& out)
{
    int status = 0;
    PortRef ref = vmPort(model, in, status);
    if (!ref)
        return status;
    MX_WWN wwpn{};
    // A vport that is not a world wide name is bad input thrown as BadInput, not a status, and is
    // only parsed once the port checks have passed.
    if (!parseAddrText(inputText(in, "vport"), wwpn))
        throw BadInput("vport is not a world wide name");
    const json* vport = findVport(*ref.port, wwpn);
    // A vport that exists but is not listed at this moment is answered like one that does not
    // exist.
    if (!vport || !vportListed(*vport, nowMs()))
        return MX_ERR_NO_SUCH_VPORT;
    // Starting with an empty id means a listed vport given to no VM still answers 0; the first VM
    // in list order that names its WWPN wins.
    out["vm"] = "";
    for (const json& vm : arrayAt(vmHost(model), "vms"))
        if (vm.is_object() && vmUses(vm, wwpn)) {
            out["vm"] = text(vm, "id");
            break;
        }
    return 0;
}

int getVPortFromVM(const Model& model, const json& in, json& out)
{
    int status = 0;
    PortRef ref = vmPort(model, in, status);
    if (!ref)
        return status;
    const json* vm = findVm(model, inputText(in, "vm"));
    if (!vm)
        return MX_ERR_NO_SUCH_VM;
    json list = json::array();
    // The clock is read once, so every vport in this answer is judged against the same instant.
    uint64_t now = nowMs();
    for (const json& v : vportsOf(*ref.port)) {
        MX_WWN wwpn = scsi::wwnAt(v, "wwpn");
        // Only vports listed now whose WWPN the VM names are answered, with the WWNN and FC id of
        // the vport record (0 when it has none).
        if (vportListed(v, now) && vmUses(*vm, wwpn))
            list.push_back(json{{"wwpn", addrText(wwpn)}, {"wwnn", addrText(scsi::wwnAt(v, "wwnn"))}, {"fcid", scsi::u32At(v, "fcid", 0)}});
    }
    out["vports"] = std::move(list);
    return 0;
}

}  // namespace mx::virt

// ---- the library calls ------------------------------------------------------------------

namespace {

using mx::json;

void fillHostInfo(const json& out, MX_VM_HOST_INFO& info)
{
    // Zeroing first gives zero bytes past each copied text and 0 for any field out lacks.
    std::memset(&info, 0, sizeof info);
    mx::copyTextField(info.serverName, sizeof info.serverName, mx::outTextOr(out, "serverName", std::string()));
    mx::copyTextField(info.serverVersion, sizeof info.serverVersion, mx::outTextOr(out, "serverVersion", std::string()));
    mx::copyTextField(info.managementUrl, sizeof info.managementUrl, mx::outTextOr(out, "managementUrl", std::string()));
    // The cast keeps the low 32 bits; serverInfo already caps uptime to fit.
    info.uptime = static_cast<uint32_t>(mx::outNumber(out, "uptime"));
}

}  // namespace

extern "C" MX_STATUS MX_VMGetHostInfo(MX_WWN proxy, MX_WWN address, MX_VM_HOST_INFO* info)
{
    // A null info is refused before any request is made.
    if (!info)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        // mx::call runs the VMGetHostInfo definition from kOps with the adapter's address text as
        // input; info is filled only on status 0, so a failure leaves it as the caller had it.
        int status = mx::call(mx::virt::op("VMGetHostInfo"), &proxy, json{{"adapter", mx::addrText(address)}}, out);
        if (status == 0)
            fillHostInfo(out, *info);
        return status;
    });
}

extern "C" MX_STATUS MX_ListVM(MX_WWN proxy, MX_WWN address, void* list)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(mx::virt::op("ListVM"), &proxy, json{{"adapter", mx::addrText(address)}}, out);
        if (status != 0)
            return status;
        // The ids go into the caller's list behind its MX_VM_LIST_HEADER; a missing "vms" is
        // passed as null json, and a non-string id is copied as empty text.
        return mx::fillCountedList<MX_VM_ID_ENTRY>(list, MX_VM_LIST_HEADER,
                                                   out.is_object() ? out.value("vms", json()) : json(),
                                                   [](const json& id, MX_VM_ID_ENTRY& r) {
                                                       mx::copyTextField(r.id, sizeof r.id,
                                                                         id.is_string() ? id.get<std::string>() : "");
                                                   });
    });
}

extern "C" MX_STATUS MX_GetVMInfo(MX_WWN proxy, MX_WWN address, const char* vmId, MX_VM_INFO* info)
{
    if (!vmId || !info)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(mx::virt::op("GetVMInfo"), &proxy,
                              json{{"adapter", mx::addrText(address)}, {"vm", std::string(vmId, strnlen(vmId, MX_VM_ID_SIZE - 1))}}, out);
        if (status != 0)
            return status;
        // info is cleared only after success, so a failed request leaves it untouched.
        std::memset(info, 0, sizeof *info);
        // A missing "server" part fills the host info from an empty object, giving empty texts and
        // an uptime of 0.
        fillHostInfo(out.is_object() ? out.value("server", json::object()) : json::object(), info->server);
        mx::copyTextField(info->vmName, sizeof info->vmName, mx::outTextOr(out, "name", std::string()));
        info->powerState = static_cast<uint32_t>(mx::outNumber(out, "powerState"));
        info->memory = static_cast<uint32_t>(mx::outNumber(out, "memory"));
        mx::copyTextField(info->guestOsName, sizeof info->guestOsName, mx::outTextOr(out, "guestOs", std::string()));
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_GetVMFromVPort(MX_WWN proxy, MX_WWN address, MX_WWN vport, char* vmId)
{
    if (!vmId)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(mx::virt::op("GetVMFromVPort"), &proxy,
                              json{{"adapter", mx::addrText(address)}, {"vport", mx::addrText(vport)}}, out);
        if (status == 0)
            mx::copyTextField(vmId, MX_VM_ID_SIZE, mx::outTextOr(out, "vm", std::string()));
        return status;
    });
}

extern "C" MX_STATUS MX_GetVPortFromVM(MX_WWN proxy, MX_WWN address, const char* vmId, void* list)
{
    if (!vmId || !list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(mx::virt::op("GetVPortFromVM"), &proxy,
                              json{{"adapter", mx::addrText(address)}, {"vm", std::string(vmId, strnlen(vmId, MX_VM_ID_SIZE - 1))}}, out);
        if (status != 0)
            return status;
        return mx::fillCountedList<MX_VPORT_ENTRY>(list, MX_VPORT_LIST_HEADER,
                                                   out.is_object() ? out.value("vports", json()) : json(),
                                                   [](const json& e, MX_VPORT_ENTRY& r) {
                                                       // Each entry's names are taken from their address
                                                       // text, and its fcid as a 32-bit number.
                                                       mx::outName(e, "wwpn", r.wwpn);
                                                       mx::outName(e, "wwnn", r.wwnn);
                                                       r.fcId = static_cast<uint32_t>(mx::outNumber(e, "fcid"));
                                                   });
    });
}
