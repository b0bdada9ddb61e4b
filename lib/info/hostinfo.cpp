// The host as a whole: the versions of the suite's pieces, the nodes a port sees with
// their flags, and the SAN report.
//
// Versions: this library, the command-line program and the agent are built together and
// carry the suite's version; the low-level adapter access and property-tree libraries are
// the host's own, named in the host facts:
//   "suite": {"adapterAccessVersion": "3.2.1", "propertyTreeVersion": "11.4.0"}
// (absent: "Not Available").
#include "lib/info/info_ops.h"
#include "lib/info/sanreport.h"

#include "lib/core/attrs.h"
#include "lib/core/records.h"
#include "lib/info/targets.h"
#include "mgmt/mx_config.h"
#include "mgmt/mx_info.h"
#include "paths/paths.h"

#include <cstdio>
#include <cstring>

namespace mx::info {

using namespace mx::scsi;

namespace {

std::string factText(const json& section, const char* key)
{
    auto it = section.find(key);
    if (it == section.end() || !it->is_string() || it->get<std::string>().empty())
        return MX_VERSION_NOT_AVAILABLE;
    return it->get<std::string>();
}

bool portLinkUp(const PortRef& ref)
{
    json attrs = mergedSection(ref, "port");
    auto it = attrs.find("portState");
    uint64_t state = 0;
    if (it == attrs.end() || !jsonNumber(*it, state))
        return true;
    return state == 2 || state == 20;
}

// The live binding that names the target, or null.
const json* liveBindingOf(const json& port, const json& target)
{
    auto b = port.find("binding");
    if (b == port.end() || !b->is_object())
        return nullptr;
    auto live = b->find("live");
    if (live == b->end() || !live->is_array())
        return nullptr;
    for (const json& entry : *live)
        if (entry.is_object() && u32At(entry, "status", 0) == 0 && bindingNames(entry, target))
            return &entry;
    return nullptr;
}

// How a binding entry names its target, as node information reports it.
uint32_t boundBy(const json& binding)
{
    switch (u32At(binding, "type", 0)) {
    case MX_BINDTYPE_D_ID:
        return MX_NODE_BOUND_BY_DID;
    case MX_BINDTYPE_WWNN:
        return MX_NODE_BOUND_BY_WWNN;
    case MX_BINDTYPE_WWPN:
        return MX_NODE_BOUND_BY_WWPN;
    default:
        return 3;  // a way the report does not name
    }
}

}  // namespace

int getAllVersions(const Model&, const json&, json& out)
{
    json suite = facts().value("suite", json::object());
    if (!suite.is_object())
        suite = json::object();
    out = json{{"commandLine", kestro::paths::version()},
               {"library", kestro::paths::version()},
               {"discovery", kestro::paths::version()},
               {"adapterAccess", factText(suite, "adapterAccessVersion")},
               {"propertyTree", factText(suite, "propertyTreeVersion")}};
    return MX_OK;
}

// Each target of the port is a node. Flags: it exists; the port's link is down, or the
// target is logged in and ready; it has no SCSI address (un-mapped); a live binding
// names it (bound, with how the binding names it).
int getAllNodeInfo(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (!hasFcSide(ref))
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    bool up = portLinkUp(ref);
    json nodes = json::array();
    for (const json& target : targetsOf(*ref.port)) {
        uint32_t bus = 0, scsiTarget = 0;
        scsiAddress(*ref.port, target, bus, scsiTarget);
        uint32_t flags = MX_NODE_EXISTS;
        if (!up)
            flags |= MX_NODE_LINK_DOWN;
        else if (targetLoggedIn(target))
            flags |= MX_NODE_READY;
        if (!targetLoggedIn(target) || bus == 0xFFFFFFFFu || scsiTarget == 0xFFFFFFFFu)
            flags |= MX_NODE_UNMAPPED;
        json node{{"fcid", targetFcId(target)}, {"bus", bus}, {"target", scsiTarget},
                  {"wwnn", target.value("wwnn", std::string())}, {"wwpn", target.value("wwpn", std::string())}};
        if (const json* binding = liveBindingOf(*ref.port, target)) {
            flags |= MX_NODE_BOUND;
            node["type"] = boundBy(*binding);
        }
        std::string device;
        for (const json& lun : target.value("luns", json::array()))
            if (lun.is_object() && lunSeen(*ref.port, target, lun)) {
                device = lun.value("osDeviceName", std::string());
                break;
            }
        node["osDeviceName"] = device;
        node["flags"] = flags;
        nodes.push_back(std::move(node));
    }
    out["nodes"] = std::move(nodes);
    return MX_OK;
}

int generateSANReport(const Model& model, const json& in, json& out)
{
    unsigned format = static_cast<unsigned>(inputUnsigned(in, "format", MX_SAN_REPORT_XML));
    out["report"] = sanReport(model, facts().value("hostName", std::string()), format);
    return MX_OK;
}

}  // namespace mx::info

extern "C" MX_STATUS MX_GetAllVersions(MX_WWN proxy, MX_VERSIONS* versions)
{
    if (!versions)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::info::op("GetAllVersions"), &proxy, mx::json::object(), out);
        if (status != MX_OK)
            return status;
        MX_VERSIONS v;
        std::memset(&v, 0, sizeof v);
        mx::copyTextField(v.commandLine, sizeof v.commandLine, mx::outText(out, "commandLine"));
        mx::copyTextField(v.library, sizeof v.library, mx::outText(out, "library"));
        mx::copyTextField(v.discovery, sizeof v.discovery, mx::outText(out, "discovery"));
        mx::copyTextField(v.adapterAccess, sizeof v.adapterAccess, mx::outText(out, "adapterAccess"));
        mx::copyTextField(v.propertyTree, sizeof v.propertyTree, mx::outText(out, "propertyTree"));
        std::memcpy(versions, &v, sizeof v);
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_GetAllNodeInfo(MX_WWN proxy, MX_WWN address, void* list)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::info::op("GetAllNodeInfo"), &proxy, mx::json{{"adapter", mx::addrText(address)}}, out);
        if (status != MX_OK)
            return status;
        status = mx::fillCountedList<MX_BINDING_ENTRY>(
            list, MX_BINDING_LIST_HEADER, mx::outArray(out, "nodes"), [](const mx::json& e, MX_BINDING_ENTRY& r) {
                r.bindType = static_cast<uint32_t>(mx::outNumber(e, "type"));
                mx::copyTextField(r.osDeviceName, sizeof r.osDeviceName, mx::outTextOr(e, "osDeviceName", std::string()));
                r.scsiBus = static_cast<uint32_t>(mx::outNumber(e, "bus"));
                r.scsiTarget = static_cast<uint32_t>(mx::outNumber(e, "target"));
                r.fcId = static_cast<uint32_t>(mx::outNumber(e, "fcid"));
                mx::outName(e, "wwnn", r.nodeWWN);
                mx::outName(e, "wwpn", r.portWWN);
                r.status = static_cast<uint32_t>(mx::outNumber(e, "flags"));
            });
        // A node list that is too small says so as node lists do.
        return status == MX_ERR_BUFFER_TOO_SMALL ? MX_ERR_LIST_TOO_SMALL : status;
    });
}

extern "C" MX_STATUS MX_GenerateSANReport(uint32_t reserved, uint32_t format)
{
    if (reserved != 0 || format > MX_SAN_REPORT_XML)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::callLocal(mx::info::op("GenerateSANReport"), mx::json{{"format", format}}, out);
        if (status != MX_OK)
            return status;
        const std::string& report = mx::outText(out, "report");
        if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() || std::fflush(stdout) != 0)
            return MX_ERR_GENERIC;
        return MX_OK;
    });
}
