// Remote views of listhbas: the ports of the host given with h=, and of every host in
// the host file. Each port's description is built from its attribute block and printed
// with the local list's printer, followed by how the port was reached.
#include "cli/globals.h"
#include "cli/platform.h"
#include "hosts/hosts.h"
#include "mgmt/call.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace kestro;
using namespace kestro::hosts;

namespace {

// Hosts of the host file asked at the same time: enough for every host of a large file
// at once. Each keeps one connection open, so the descriptor limit is raised to match.
constexpr size_t kMaxWorkers = 1024;
// A worker only waits on its host's connection: a small stack is plenty, and keeps a
// thousand of them cheap.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kWorkerStack = 2048 * 1024;  // the sanitizer's frames are far larger
#else
constexpr size_t kWorkerStack = 256 * 1024;
#endif
// Descriptors kept for what is not a host's connection (standard streams, files).
constexpr rlim_t kSpareDescriptors = 32;

// Raises the soft descriptor limit (up to the hard one) so that `connections` sockets
// fit; returns how many connections fit.
size_t roomForConnections(size_t connections)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::min<size_t>(connections, 64);
    rlim_t wanted = static_cast<rlim_t>(connections) + kSpareDescriptors;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return connections;
    return limit.rlim_cur > kSpareDescriptors ? std::min<size_t>(connections, limit.rlim_cur - kSpareDescriptors) : 1;
}

// The same text displayRMerror prints, for a report built as text.
void appendRMerror(std::string& out, MX_STATUS status)
{
    char text[256];
    std::memset(text, 0, sizeof text);
    MX_StatusString(status, text, 255);
    if (text[0])
        appendFormat(out, "\nERROR: <%d>: %s\n", status, text);
    else
        appendFormat(out, "\nERROR: <%d>\n", status);
}

// Builds the port description of a remote port from its attributes. False when a
// required attribute is missing: the port is then left out.
bool buildRemoteRecord(Port& port, const AttrBlock& attrs, MX_AIB& r)
{
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.portWWN, port.address().wwn, 8);
    std::memset(r.hostName, 0, sizeof r.hostName);
    if (!attrs.get(MX_HBAATTR_HOST_NAME).copyText(r.hostName, sizeof r.hostName - 1))
        return false;
    attrs.get(MX_HBAATTR_MANUFACTURER).copyText(r.manufacturer, sizeof r.manufacturer - 1);
    if (!attrs.get(MX_HBAATTR_HBA_TYPE).leadingU32(r.flags))
        return false;
    uint32_t driverType = 0;
    if (port.driverType(driverType) == MX_OK) {
        if (driverType == MX_DRIVER_TYPE_TARGET_MODE)
            r.flags |= MX_AIB_FLAG_TARGET_MODE;
        else
            r.flags &= ~MX_AIB_FLAG_TARGET_MODE;
    }
    attrs.get(MX_HBAATTR_SERIAL_NUMBER).copyText(r.serialNumber, sizeof r.serialNumber);

    uint32_t functionType = 0;
    bool haveFunctionType = attrs.get(MX_HBAATTR_FUNCTION_TYPE).leadingU32(functionType);
    if (haveFunctionType) {
        switch (functionType) {
        case MX_FT_ISCSI: r.portTypeBits |= MX_PT_ISCSI | MX_PT_NUMERIC_PORT; break;
        case MX_FT_FCOE: r.portTypeBits |= MX_PT_FCOE | MX_PT_NUMERIC_PORT; break;
        case MX_FT_NIC: r.portTypeBits |= MX_PT_NIC | MX_PT_NUMERIC_PORT; break;
        case MX_FT_ROCE: r.portTypeBits |= MX_PT_ROCE | MX_PT_NIC | MX_PT_NUMERIC_PORT; break;
        default: break;
        }
    }
    r.pciFunction = 65535;
    r.pciBusNumber = 65535;
    uint32_t value;
    bool fcStyle = !haveFunctionType || functionType == MX_FT_FCOE ||
                   (functionType != MX_FT_ISCSI && functionType != MX_FT_NIC && functionType != MX_FT_ROCE);
    if (fcStyle) {
        if (!attrs.get(MX_HBAATTR_MODEL_NAME).copyText(r.model, sizeof r.model) &&
            !attrs.get(MX_HBAATTR_MODEL).copyText(r.model, sizeof r.model)) {
            char name[sizeof r.model + 1];
            std::memset(name, 0, sizeof name);
            MX_GetAdapterType(r.flags, name);
            std::memcpy(r.model, name, strnlen(name, sizeof r.model));
        }
        if (!attrs.get(MX_HBAATTR_NODE_WWN).copyBytes(r.nodeWWN, sizeof r.nodeWWN))
            return false;
        attrs.get(MX_HBAATTR_FABRIC_NAME).copyBytes(r.fabricName, sizeof r.fabricName);
        attrs.get(MX_HBAATTR_PORT_NUMBER_TEXT).copyText(r.portNumberText, sizeof r.portNumberText);
        if (haveFunctionType && functionType == MX_FT_FCOE && attrs.get(MX_HBAATTR_CNA_PORT_NUMBER).leadingU32(value))
            r.portNumber = static_cast<uint16_t>(value);
        if (attrs.get(MX_HBAATTR_PCI_FUNCTION_NUMBER).leadingU32(value))
            r.pciFunction = static_cast<uint16_t>(value);
    } else {
        attrs.get(MX_HBAATTR_MODEL).copyText(r.model, sizeof r.model);
        if (attrs.get(MX_HBAATTR_CNA_PORT_NUMBER).leadingU32(value))
            r.portNumber = static_cast<uint16_t>(value);
        if (attrs.get(MX_HBAATTR_PCI_FUNCTION_NUMBER).leadingU32(value))
            r.pciFunction = static_cast<uint16_t>(value);
        attrs.get(MX_HBAATTR_CURRENT_MAC).copyBytes(r.nodeWWN, sizeof r.nodeWWN);
    }
    if (attrs.get(MX_HBAATTR_PCI_BUS_NUMBER).leadingU32(value))
        r.pciBusNumber = static_cast<uint16_t>(value);
    attrs.get(MX_HBAATTR_SUB_ADAPTER_ID).copyText(r.subAdapterId, 32);
    return true;
}

// Lists the ports of one remote host into `out`. `port` is the port in effect; it
// becomes the port the host's address record names (0 stands for MX_DEFAULT_AGENT_PORT).
// Returns 0 when the host was listed, else the status of the failure, reported in `out`.
// Host names and addresses from the host file are printed with control characters
// escaped.
int listRemoteHost(const char* host, uint16_t& port, bool fromHostFile, const char* hostName, const char* model,
                   const char* type, std::string& out)
{
    if (hostName && !*hostName)
        hostName = nullptr;
    const std::string hostText = printableText(host);
    const std::string nameText = hostName ? printableText(hostName) : std::string();
    MX_WWN proxy;
    std::memset(&proxy, 0, sizeof proxy);
    MX_HOSTADDR record;
    std::memset(&record, 0, sizeof record);
    // A host that cannot be resolved is reported as not found rather than listed as
    // this host (its proxy address would stay all zero).
    MX_STATUS status = MX_RemoteOOBHostAddrV2(host, port, &record);
    if (status == MX_OK) {
        status = MX_AddOOBAddressToLookupTable(&proxy, &record);
        port = record.port;
    } else {
        status = MX_ERR_HOST_NOT_FOUND;
    }

    NodeList list;
    if (status == MX_OK) {
        ListRead read = readNodeList(proxy, list);
        if (read.allocFailed) {
            appendFormat(out, read.secondAttempt ? "Out of memory.  Unable to alloacate memory for command (2)\n"
                                                 : "Out of memory.  Unable to alloacate memory for command (1)\n");
            return MX_ERR_NO_MEMORY;
        }
        status = read.status;
    }
    if (status != MX_OK) {
        if (status == MX_ERR_HOST_NOT_FOUND || status == MX_ERR_AGENT_NOT_RUNNING ||
            status == MX_ERR_AGENT_NO_ANSWER) {
            appendFormat(out, "Host");
            if (port != 0 && port != MX_DEFAULT_AGENT_PORT)
                appendFormat(out, " '%s:%d'", hostText.c_str(), port);
            else
                appendFormat(out, " '%s'", hostText.c_str());
            if (hostName)
                appendFormat(out, " (%s)", nameText.c_str());
            appendFormat(out, " not found (or HBA management agent not running on host).\n\n");
        } else {
            appendFormat(out, "Unable to get HBAs for host");
            appendFormat(out, " '%s'.\n", hostName ? nameText.c_str() : hostText.c_str());
            appendRMerror(out, status);
        }
        return status;
    }

    AttrBlock block(kDiscoveryAttributes);
    bool printed = false;
    for (uint32_t i = 0; block && i < list.count(); ++i) {
        Port node(proxy, list[i]);
        // The adapter attribute block stands in for a port without discovery attributes.
        status = node.fill(block);
        if (status == MX_ERR_NOT_SUPPORTED)
            status = node.fill(block, kHbaAttributes);
        if (status != MX_OK)
            continue;
        MX_AIB r;
        if (!buildRemoteRecord(node, block, r))
            continue;
        if (!passesTypeFilter(r, type) || !passesModelFilter(r, model))
            continue;
        if (!fromHostFile && !printed)
            appendFormat(out, "\nManageable HBA List\n\n");
        printed = true;
        formatAIBContents(r, out);
        appendFormat(out, "Discovery      : %s\n", IsCimHost(proxy) == 0 ? "CIM" : "MX");
        if (fromHostFile) {
            appendFormat(out, "IP Address     : %s\n", hostText.c_str());
            appendFormat(out, "IP Port        : %d\n", port);
        }
        appendFormat(out, "\n");
    }
    if (!printed) {
        appendFormat(out, "No ");
        if (type)
            appendFormat(out, "%s ", type);
        if (model)
            appendFormat(out, "'%s' model ", printableText(model).c_str());
        appendFormat(out, "HBA ports discovered on host ");
        appendFormat(out, "'%s'.\n\n", hostName ? nameText.c_str() : hostText.c_str());
    }
    return MX_OK;
}

// One piece of the host-file listing: text to print as it is, or a host to ask.
struct WalkItem {
    std::string text;
    bool isHost = false;
    std::string address;
    std::string name;
    uint16_t port = 0;
    bool finished = false;
};

// Asks the hosts of `items` at the same time (at most kMaxWorkers at once, in order),
// and prints every item in order as soon as it and all before it are finished.
void runWalk(std::vector<WalkItem>& items, const char* model, const char* type)
{
    std::vector<size_t> hosts;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].isHost)
            hosts.push_back(i);

    std::mutex lock;
    std::condition_variable changed;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (;;) {
            size_t k = next.fetch_add(1);
            if (k >= hosts.size())
                return;
            WalkItem& item = items[hosts[k]];
            std::string out;
            uint16_t port = item.port;
            listRemoteHost(item.address.c_str(), port, true, item.name.c_str(), model, type, out);
            std::lock_guard<std::mutex> guard(lock);
            item.text = std::move(out);
            item.finished = true;
            changed.notify_all();
        }
    };

    std::vector<std::thread> workers;
    if (hosts.size() > 1) {
        size_t wanted = std::min(roomForConnections(hosts.size()), kMaxWorkers);
        // Threads started from here get small stacks; the default is put back after.
        pthread_attr_t attributes;
        const bool gotDefault = pthread_getattr_default_np(&attributes) == 0;
        size_t stack = 0;
        if (gotDefault && pthread_attr_getstacksize(&attributes, &stack) == 0 && stack > kWorkerStack &&
            pthread_attr_setstacksize(&attributes, kWorkerStack) == 0)
            pthread_setattr_default_np(&attributes);
        for (size_t i = 0; i < wanted; ++i) {
            try {
                workers.emplace_back(work);
            } catch (const std::exception&) {
                break;  // no more threads: the ones started (or this one) do the rest
            }
        }
        if (gotDefault) {
            if (stack > kWorkerStack && pthread_attr_setstacksize(&attributes, stack) == 0)
                pthread_setattr_default_np(&attributes);
            pthread_attr_destroy(&attributes);
        }
    }
    if (workers.empty())
        work();

    for (WalkItem& item : items) {
        if (item.isHost) {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return item.finished; });
        }
        std::fputs(item.text.c_str(), stdout);
        if (item.isHost)
            std::fflush(stdout);
    }
    for (std::thread& t : workers)
        t.join();
}

}  // namespace

int ShowOOBHbas(int fromHostFile, const char* hostName, const char* model, const char* type)
{
    if (!gpRemoteIpAddr)
        return MX_OK;
    std::string out;
    uint16_t port = gRemoteIpPortNumber;
    int status = listRemoteHost(gpRemoteIpAddr, port, fromHostFile != 0, hostName, model, type, out);
    gRemoteIpPortNumber = port;
    std::fputs(out.c_str(), stdout);
    return status;
}

int ShowOOBHbasForHostArg(const char* model, const char* type) { return ShowOOBHbas(0, nullptr, model, type); }

void ShowOOBHostHbas(const char* model, const char* type)
{
    std::string path = hostFilePath();
    platform::UniqueFile file{path.empty() ? nullptr : std::fopen(path.c_str(), "r")};
    if (!file)
        return;
    std::vector<WalkItem> items;
    std::string text;
    bool heading = false;
    while (readHostLine(file.get(), text)) {
        // A line too long for the parser's buffer is no entry; it is reported whole.
        char line[kHostLineSize];
        size_t length = std::min(text.size(), kHostLineSize - 1);
        std::memcpy(line, text.data(), length);
        line[length] = '\0';
        if (!line[0])
            continue;
        if (!heading) {
            WalkItem item;
            item.text = "\nManageable TCP/IP HBA List\n\n";
            items.push_back(std::move(item));
            heading = true;
        }
        if (line[0] == '#')
            continue;
        char name[kHostLineSize], address[kHostLineSize];
        int port = MX_DEFAULT_AGENT_PORT;
        if (text.size() < kHostLineSize && ParseHostEntry(line, name, address, &port)) {
            if (port != 0 && (port < 1024 || port > 65535)) {
                WalkItem item;
                appendFormat(item.text, "\nInvalid port number in host file for host '%s'\n\n",
                             printableText(name).c_str());
                items.push_back(std::move(item));
                continue;
            }
            WalkItem item;
            item.isHost = true;
            item.address = address;
            item.name = name;
            item.port = static_cast<uint16_t>(port);
            items.push_back(std::move(item));
        } else {
            std::string entry = text.substr(0, text.find('\n'));
            if (!entry.empty()) {
                WalkItem item;
                appendFormat(item.text, "\nInvalid entry in host file: '%s'\n\n", printableText(entry).c_str());
                items.push_back(std::move(item));
            }
        }
    }
    file.reset();
    runWalk(items, model, type);
}

namespace kestro::hosts {

std::string portAddressText(const MX_AIB& r)
{
    std::string text;
    const uint8_t* b = r.portWWN;
    if (r.portTypeBits & (MX_PT_ISCSI | MX_PT_NIC | MX_PT_ROCE))
        appendFormat(text, "%02x-%02x-%02x-%02x-%02x-%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    else
        appendFormat(text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    return text;
}

std::vector<std::string> portAddressesOfHostInEffect()
{
    std::vector<std::string> out;
    auto add = [&](const MX_AIB& r) {
        std::string text = portAddressText(r);
        if (std::find(out.begin(), out.end(), text) == out.end())
            out.push_back(std::move(text));
    };
    if (!gpRemoteIpAddr) {
        GrowingList<uint32_t> instances;
        ListRead read = readGrowingList(instances, 1, [](GrowingList<uint32_t>& l) {
            return MX_GetAllLocalHBAInstances(l.countWord(), l.records());
        });
        for (uint32_t i = 0; read.ok() && i < instances.count(); ++i) {
            uint32_t instance = instances[i];
            MX_WWN handle{};
            handle.wwn[4] = static_cast<uint8_t>(instance >> 24);
            handle.wwn[5] = static_cast<uint8_t>(instance >> 16);
            handle.wwn[6] = static_cast<uint8_t>(instance >> 8);
            handle.wwn[7] = static_cast<uint8_t>(instance);
            MX_AIB r;
            std::memset(&r, 0, sizeof r);
            if (MX_GetLocalHBAInfoV4(handle, &r) == MX_OK)
                add(r);
        }
        return out;
    }
    MX_WWN proxy;
    std::memset(&proxy, 0, sizeof proxy);
    MX_HOSTADDR record;
    std::memset(&record, 0, sizeof record);
    if (MX_RemoteOOBHostAddrV2(gpRemoteIpAddr, gRemoteIpPortNumber, &record) != MX_OK ||
        MX_AddOOBAddressToLookupTable(&proxy, &record) != MX_OK)
        return out;
    NodeList list;
    if (!readNodeList(proxy, list).ok())
        return out;
    AttrBlock block(kDiscoveryAttributes);
    for (uint32_t i = 0; block && i < list.count(); ++i) {
        Port node(proxy, list[i]);
        MX_STATUS status = node.fill(block);
        if (status == MX_ERR_NOT_SUPPORTED)
            status = node.fill(block, kHbaAttributes);
        MX_AIB r;
        if (status == MX_OK && buildRemoteRecord(node, block, r))
            add(r);
    }
    return out;
}

}  // namespace kestro::hosts
