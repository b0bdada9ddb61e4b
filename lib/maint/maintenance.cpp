// The service engineer's tools over the host model: the firmware command line, raw dumps,
// the test consoles, the converged adapter's event log, the adapter property tree,
// erasing an adapter's configuration, the iSCSI boot session and the trace levels of the
// management stack. maint_ops.h describes the model.
#include "lib/maint/maint_ops.h"

#include "lib/core/address.h"
#include "lib/core/attrs.h"
#include "lib/core/clock.h"
#include "mgmt/mx_maint.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace mx::maint {
namespace {

// The rawDumps and testConsoleRuns lists are cut to these lengths. A memory dump is limited to
// 4096 words, that is 16384 bytes.
constexpr size_t kKeptDumps = 8;
constexpr size_t kKeptRuns = 16;
constexpr uint32_t kMaxDumpWords = 4096;

// A string is returned as it is, null as empty text, and any other value as its JSON text; for
// example 5 gives "5" and true gives "true".
std::string textOf(const json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return "";
    return value.dump();
}

// A value of the port's view of a section, as text; empty when absent.
std::string attr(const PortRef& ref, const char* section, const char* key)
{
    // Reads the section through mergedSection, so the value is the port's combined view rather
    // than one stored object.
    json merged = mergedSection(ref, section);
    auto it = merged.find(key);
    return it == merged.end() ? std::string() : textOf(*it);
}

void keepLast(json& list, size_t n)
{
    // Drops from the front, so the oldest entries go first. With 9 dumps and n 8, only the first
    // one is removed.
    while (list.size() > n)
        list.erase(list.begin());
}

json& stateList(ModelEdit& model, const char* key)
{
    json& state = model.hostStateMutable();
    json& list = state[key];
    // Any non-array value under the key is replaced with an empty array, so callers can always
    // push_back onto the result.
    if (!list.is_array())
        list = json::array();
    return list;
}

// ---- the property tree ------------------------------------------------------------------

std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    // Empty segments are dropped, so "/a//b/" and "a/b" both give ["a", "b"], and a path of
    // slashes only gives no parts at all.
    for (char c : path) {
        if (c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

bool isProperty(const json& node) { return node.is_object() && node.contains("value"); }
bool isAction(const json& node) { return node.is_object() && node.contains("action"); }

// A template, so the same walk serves the const tree and the mutable one. It follows count parts,
// and returns null on a missing key or on any attempt to descend into a property, an action or a
// non-object. A count of 0 returns root itself.
template <class Json>
Json* nodeAt(Json& root, const std::vector<std::string>& parts, size_t count)
{
    Json* node = &root;
    for (size_t i = 0; i < count; ++i) {
        if (!node->is_object() || isProperty(*node) || isAction(*node))
            return nullptr;
        auto it = node->find(parts[i]);
        if (it == node->end())
            return nullptr;
        node = &*it;
    }
    return node;
}

// Indents two spaces per depth. Level 0 means no limit; otherwise children are listed only while
// depth+1 < level. With level 1, only the top-level names appear; with level 2, their children
// appear too.
void reportNode(const json& node, const std::string& name, int depth, uint32_t level, std::string& out)
{
    std::string indent(static_cast<size_t>(depth) * 2, ' ');
    if (isProperty(node)) {
        out += indent + name + " = " + textOf(node["value"]) + (node.value("readOnly", false) ? " (read-only)" : "") + "\n";
        return;
    }
    if (isAction(node)) {
        out += indent + name + " (action";
        // Only the required parameters are listed, each as "name="; optional ones are not shown.
        for (const json& p : arrayAt(node["action"], "params"))
            out += " " + textOf(p) + "=";
        out += ")\n";
        return;
    }
    if (!node.is_object())
        return;
    if (depth >= 0)
        out += indent + name + "/\n";
    if (level != 0 && depth + 1 >= static_cast<int>(level))
        return;
    for (auto it = node.begin(); it != node.end(); ++it)
        reportNode(*it, it.key(), depth + 1, level, out);
}

}  // namespace

std::string firmwareAnswer(const PortRef& ref, const std::string& commandLine)
{
    // Only the first word counts, lowercased; the rest of the line is ignored. An empty command
    // line gives "unknown command: " followed by a newline.
    std::istringstream words(commandLine);
    std::string command;
    words >> command;
    for (char& c : command)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (command == "help")
        return "Commands:\n  help      this list\n  version   firmware versions\n  serial    adapter serial number\n"
               "  model     adapter model\n  link      link state and speed of this port\n";
    if (command == "version")
        return "Firmware: " + attr(ref, "hba", "firmwareVersion") + "\nBoot:     " + attr(ref, "hba", "bootVersion") +
               "\nKernel:   " + attr(ref, "hba", "kernelVersion") + "\n";
    if (command == "serial")
        return "Serial number: " + attr(ref, "hba", "serialNumber") + "\n";
    if (command == "model")
        return "Model: " + attr(ref, "hba", "model") + " (" + attr(ref, "hba", "modelDescription") + ")\n";
    if (command == "link") {
        std::string state = attr(ref, "port", "portState");
        // A numeric portState becomes its text through textOf, so the numbers 2 and 20 match here;
        // any other value reports the link as down.
        bool up = state == "2" || state == "20";
        return std::string("Link: ") + (up ? "up" : "down") + "\nSpeed code: " + attr(ref, "port", "portSpeed") + "\n";
    }
    return "unknown command: " + command + "\n";
}

int runFwCli(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    out["output"] = firmwareAnswer(ref, inputText(in, "commandLine"));
    return 0;
}

int secretCommand(ModelEdit& model, const json& in, json&)
{
    PortEdit port = inputPortMutable(model, in);
    if (!port)
        return MX_ERR_NO_SUCH_ADAPTER;
    uint32_t command = inputUint(in, "command");
    // The dump is only recorded in the host state's rawDumps. out stays empty.
    json dump = {{"adapter", inputText(in, "adapter")}, {"atMs", nowMs()}};
    if (command == MX_SECRET_DUMP_CFG) {
        // The configuration as the adapter keeps it: driver parameters and boot settings.
        dump["command"] = "dumpcfg";
        dump["config"] = {{"driverParams", port.port->value("driverParams", json::array())},
                          {"bootParams", port.port->value("bootParams", json::object())}};
    } else if (command == MX_SECRET_DUMP) {
        uint32_t type = inputUint(in, "type"), address = inputUint(in, "address"), count = inputUint(in, "wordCount");
        // The word count must be between 1 and 4096.
        if (count == 0 || count > kMaxDumpWords)
            return MX_ERR_INVALID_ARG;
        // The adapter's memory: region `type` (0 the port's own state, 1 the adapter's
        // attributes, 2 the statistics) as bytes, read as 32-bit words from `address`.
        static const char* const regions[] = {nullptr, "hba", "statistics"};
        if (type > 2)
            return MX_ERR_INVALID_ARG;
        // Type 0 dumps the port's whole object; types 1 and 2 dump the merged section. This is why
        // regions[0] is never read.
        std::string bytes = type == 0 ? port.port->dump() : mergedSection(port.view(), regions[type]).dump();
        json words = json::array();
        // The offsets are 64-bit, so address + i*4 + b cannot wrap even from an address near 2^32.
        // Bytes are packed first-to-most-significant, and bytes past the end read as 0: bytes 01
        // 02 03 04 give 01020304, while a tail of 01 02 gives 01020000.
        for (uint64_t i = 0; i < count; ++i) {
            uint32_t word = 0;
            for (uint64_t b = 0; b < 4; ++b) {
                uint64_t at = static_cast<uint64_t>(address) + i * 4 + b;
                word = word << 8 | (at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0);
            }
            char text[12];
            // Eight hex digits plus the null fit easily in 12 characters.
            std::snprintf(text, sizeof text, "%08x", word);
            words.push_back(text);
        }
        dump["command"] = "dump";
        dump["type"] = type;
        dump["address"] = address;
        dump["words"] = words;
    } else {
        return MX_ERR_INVALID_ARG;
    }
    // A dump is recorded only once every check has passed, so rejected input leaves rawDumps
    // unchanged.
    json& list = stateList(model, "rawDumps");
    list.push_back(dump);
    keepLast(list, kKeptDumps);
    return 0;
}

namespace {

int consoleRun(ModelEdit& model, const json& in, const char* console, bool needsPort)
{
    // The address is recorded as given. Only when needsPort is set must a port with that address
    // exist.
    MX_WWN address{};
    inputAddress(in, address);
    if (needsPort && !model.findPort(address))
        return MX_ERR_NO_SUCH_ADAPTER;
    json params = json::array();
    for (const json& p : inputArray(in, "params"))
        params.push_back(asText(p));
    json& list = stateList(model, "testConsoleRuns");
    list.push_back({{"console", console}, {"adapter", addrText(address)}, {"opcode", inputUint(in, "opcode")},
                    {"params", params}, {"atMs", nowMs()}});
    keepLast(list, kKeptRuns);
    return 0;
}

}  // namespace

int malTest(ModelEdit& model, const json& in, json&) { return consoleRun(model, in, "maltest", false); }

int falchionTest(ModelEdit& model, const json& in, json&) { return consoleRun(model, in, "falchiontest", true); }

int cnaGetEventLog(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    // An adapter without an "eventLog" key has no log, and gets MX_ERR_NOT_SUPPORTED instead of an
    // empty list.
    if (!ref.adapter->contains("eventLog"))
        return MX_ERR_NOT_SUPPORTED;
    out["entries"] = arrayAt((*ref.adapter)["eventLog"], "entries");
    return 0;
}

int cnaClearEventLog(ModelEdit& model, const json& in, json&)
{
    PortEdit port = inputPortMutable(model, in);
    if (!port)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (!port.adapter->contains("eventLog") || !(*port.adapter)["eventLog"].is_object())
        return MX_ERR_NOT_SUPPORTED;
    (*port.adapter)["eventLog"]["entries"] = json::array();
    return 0;
}

int raiseEvent(ModelEdit& model, const MX_WWN& address, const std::string& severity, const std::string& description,
               uint32_t errorCode)
{
    PortEdit port = model.findPortMutable(address);
    if (!port)
        return MX_ERR_NO_SUCH_ADAPTER;
    // A missing or non-object log is created, so raising an event gives an adapter a log that
    // cnaGetEventLog will then report.
    json& log = (*port.adapter)["eventLog"];
    if (!log.is_object())
        log = json::object();
    uint64_t next = 1;
    if (log.contains("nextSequence"))
        jsonNumber(log["nextSequence"], next);
    json& entries = log["entries"];
    if (!entries.is_array())
        entries = json::array();
    // time is in seconds (nowMs()/1000), while the other records here keep milliseconds.
    entries.push_back({{"sequence", next}, {"time", nowMs() / 1000}, {"severity", severity},
                       {"description", description}, {"errorCode", errorCode}});
    log["nextSequence"] = next + 1;
    return 0;
}

int nixiReport(const Model& model, const json& in, json& out)
{
    std::string text;
    const json& tree = model.hostSection("nixi");
    if (tree.is_object())
        for (auto it = tree.begin(); it != tree.end(); ++it)
            reportNode(*it, "/" + it.key(), 0, inputUint(in, "level"), text);
    out["report"] = text;
    return 0;
}

int getNixiProp(const Model& model, const json& in, json& out)
{
    std::vector<std::string> parts = splitPath(inputText(in, "path"));
    // An empty path, or a path ending on a folder or an action, counts as not found (nixiStatus
    // 1).
    const json* node = parts.empty() ? nullptr : nodeAt(model.hostSection("nixi"), parts, parts.size());
    if (!node || !isProperty(*node)) {
        out["nixiStatus"] = 1;
        return MX_NIXI_NOT_FOUND;
    }
    out["value"] = textOf((*node)["value"]);
    out["nixiStatus"] = 0;
    return 0;
}

int setNixiProp(ModelEdit& model, const json& in, json& out)
{
    std::vector<std::string> parts = splitPath(inputText(in, "path"));
    json* node = parts.empty() ? nullptr : nodeAt(model.hostSectionMutable("nixi"), parts, parts.size());
    if (!node || !isProperty(*node)) {
        out["nixiStatus"] = 1;
        return MX_NIXI_NOT_FOUND;
    }
    // A read-only property gets nixiStatus 13 and MX_ERR_NOT_SUPPORTED. An accepted value is
    // always stored as text, even when it was a number before.
    if (node->value("readOnly", false)) {
        out["nixiStatus"] = 13;  // the property is read-only
        return MX_ERR_NOT_SUPPORTED;
    }
    (*node)["value"] = inputText(in, "value");
    out["nixiStatus"] = 0;
    return 0;
}

int doNixiAction(ModelEdit& model, const json& in, json& out)
{
    std::vector<std::string> parts = splitPath(inputText(in, "path"));
    json& tree = model.hostSectionMutable("nixi");
    json* node = parts.empty() ? nullptr : nodeAt(tree, parts, parts.size());
    out["nixiStatus"] = 0;
    if (!node || !isAction(*node)) {
        out["nixiStatus"] = 1;
        return MX_NIXI_NOT_FOUND;
    }
    // The action is held as a copy, so it stays valid while the loop below writes into the same
    // tree.
    const json action = (*node)["action"];
    // Parameters: each name=value, of a name the action takes; every required one given.
    json given = json::object();
    for (const json& p : inputArray(in, "params")) {
        const std::string& text = asText(p);
        size_t eq = text.find('=');
        // "a" and "=x" are rejected, while "a=" gives a an empty value. A name given twice keeps
        // its last value.
        if (eq == std::string::npos || eq == 0) {
            out["nixiStatus"] = 4;
            return MX_ERR_INVALID_ARG;
        }
        given[text.substr(0, eq)] = text.substr(eq + 1);
    }
    auto takes = [&](const std::string& name) {
        for (const char* key : {"params", "optional"})
            for (const json& n : arrayAt(action, key))
                if (textOf(n) == name)
                    return true;
        return false;
    };
    // Every check runs before any property is set: an unknown name, or a missing required one,
    // leaves the tree unchanged with nixiStatus 4.
    for (auto it = given.begin(); it != given.end(); ++it)
        if (!takes(it.key())) {
            out["nixiStatus"] = 4;
            return MX_ERR_INVALID_ARG;
        }
    for (const json& n : arrayAt(action, "params"))
        if (!given.contains(textOf(n))) {
            out["nixiStatus"] = 4;
            return MX_ERR_INVALID_ARG;
        }
    // The action's effect: properties set relative to its folder.
    json* folder = nodeAt(tree, parts, parts.size() - 1);
    const json& sets = action.value("set", json::object());
    for (auto it = sets.begin(); it != sets.end(); ++it) {
        std::vector<std::string> rel = splitPath(it.key());
        json* target = folder && !rel.empty() ? nodeAt(*folder, rel, rel.size()) : nullptr;
        if (!target || !isProperty(*target))
            throw ModelUnreadable("nixi action \"" + inputText(in, "path") + "\" sets a property that does not exist");
        std::string value = textOf(*it);
        // "$name" takes the value of the given parameter; any other text is set literally. For
        // example, set {"speed": "$rate"} with params ["rate=10"] sets the folder's speed to "10".
        if (!value.empty() && value[0] == '$') {
            if (!given.contains(value.substr(1)))
                continue;  // an optional parameter not given leaves its property as it is
            value = given[value.substr(1)].get<std::string>();
        }
        (*target)["value"] = value;
    }
    return 0;
}

int eraseAdapterConfig(ModelEdit& model, const json& in, json& out)
{
    PortEdit port = inputPortMutable(model, in);
    if (!port)
        return MX_ERR_NO_SUCH_ADAPTER;
    uint32_t type = inputUint(in, "type");
    // MX_ERASE_ALL covers every port of the adapter, MX_ERASE_FUNCTION only this one, and
    // MX_ERASE_PORT every port sharing this port's cnaPortNumber.
    if (type != MX_ERASE_ALL && type != MX_ERASE_PORT && type != MX_ERASE_FUNCTION)
        return MX_ERR_INVALID_ARG;
    json& adapter = *port.adapter;
    json& ports = adapter["ports"];
    const json& hba = (*port.port).value("hba", json::object());
    if (type == MX_ERASE_PORT && !hba.contains("cnaPortNumber"))
        return MX_ERASE_NOT_SUPPORTED;
    std::vector<size_t> scope;
    for (size_t i = 0; i < ports.size(); ++i) {
        bool in_scope = type == MX_ERASE_ALL || i == port.portIndex;
        if (type == MX_ERASE_PORT)
            in_scope = ports[i].value("hba", json::object()).value("cnaPortNumber", json()) == hba["cnaPortNumber"];
        if (in_scope)
            scope.push_back(i);
    }
    for (size_t i : scope) {
        json& p = ports[i];
        // Only parameters with a "default" are reset: current takes the default and any pending
        // value is dropped.
        if (p.contains("driverParams") && p["driverParams"].is_array())
            for (json& param : p["driverParams"])
                if (param.is_object() && param.contains("default")) {
                    param["current"] = param["default"];
                    param.erase("pending");
                }
        // Factory sections replace the port's top-level keys of the same name; keys the factory
        // lacks stay as they are.
        if (p.contains("factory") && p["factory"].is_object())
            for (auto it = p["factory"].begin(); it != p["factory"].end(); ++it)
                p[it.key()] = it.value();
    }
    int status = 0;
    if (type == MX_ERASE_ALL && adapter.contains("portConfig") && adapter["portConfig"].is_object()) {
        json& pc = adapter["portConfig"];
        // A reboot copy is staged only when the factory configuration differs from the active one;
        // otherwise the status stays 0.
        if (pc.contains("factory") && pc["factory"] != pc.value("active", json())) {
            pc["reboot"] = pc["factory"];
            status = MX_ERASE_REBOOT_REQUIRED;
        }
    }
    // A changed configuration that needs a reboot is kept: the status travels as an output.
    out["eraseStatus"] = status;
    return 0;
}

int iscsiSetBootSession(ModelEdit& model, const json& in, json&)
{
    PortEdit port = inputPortMutable(model, in);
    if (!port)
        return MX_ERR_NO_SUCH_ADAPTER;
    const json hba = mergedSection(port.view(), "hba");
    uint64_t functionType = 0;
    if (!hba.contains("functionType") || !jsonNumber(hba["functionType"], functionType) || functionType != 1)
        return MX_ERR_NOT_SUPPORTED;  // not an iSCSI port
    const std::string target = inputText(in, "targetName");
    bool byTsih = inputBool(in, "byTsih");
    uint64_t tsih = inputUnsigned(in, "tsih", 0xFFFF), isid = inputUnsigned(in, "isidQualifier", 0xFFFF);
    // With no targetIp given, the empty text matches only sessions that lack a targetIp.
    std::string ip = in.contains("targetIp") ? inputText(in, "targetIp") : std::string();
    json& iscsi = (*port.port)["iscsi"];
    if (!iscsi.is_object())
        iscsi = json::object();
    if (!iscsi.contains("sessions") || !iscsi["sessions"].is_array())
        return 113;  // no such entry
    json* found = nullptr;
    for (json& s : iscsi["sessions"]) {
        if (!s.is_object() || s.value("targetName", std::string()) != target)
            continue;
        uint64_t v = 0;
        // targetName must always match; the first session matching the rest wins. By TSIH, only
        // the TSIH counts; otherwise both the ISID qualifier and the target address must match.
        if (byTsih ? (s.contains("tsih") && jsonNumber(s["tsih"], v) && v == tsih)
                   : (s.contains("isidQualifier") && jsonNumber(s["isidQualifier"], v) && v == isid &&
                      s.value("targetIp", std::string()) == ip)) {
            found = &s;
            break;
        }
    }
    if (!found)
        return 113;  // no such entry
    bool enable = inputBool(in, "enable");
    // Enabling first clears boot on every session, then sets it on the one found. Disabling clears
    // only the one found.
    if (enable)
        for (json& s : iscsi["sessions"])
            if (s.is_object())
                s["boot"] = false;  // one boot session per port
    (*found)["boot"] = enable;
    return 0;
}

int setDebugTraces(ModelEdit& model, const json& in, json&)
{
    uint32_t component = inputUint(in, "component");
    uint64_t level = inputUnsigned(in, "level", MX_TRACE_LEVEL_MAX);
    if (component != MX_TRACE_NIXI && component != MX_TRACE_PROVIDER)
        return MX_ERR_INVALID_ARG;
    json& levels = model.hostStateMutable()["traceLevels"];
    if (!levels.is_object())
        levels = json::object();
    // The level is kept under the component's decimal text, e.g. "3" for component 3.
    levels[std::to_string(component)] = level;
    return 0;
}

void reboot(ModelEdit& model)
{
    // Removing "traceLevels" makes every component's level read as absent after a reboot.
    if (model.hostState().contains("traceLevels"))
        model.hostStateMutable().erase("traceLevels");
}

}  // namespace mx::maint
