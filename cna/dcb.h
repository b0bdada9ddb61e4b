// What the DCB commands share: the port function classification, the capability tests,
// the display helpers and the priority list reader.
#pragma once

#include "mgmt/call.h"
#include "mgmt/mx_cna.h"

#include <cstdint>

namespace kestro::cna {

// The protocols a port's function runs.
struct PortType {
    bool nicOnly = true;
    bool iscsi = false;
    bool fcoe = false;
    bool roce = false;
    // A storage or RDMA function.
    bool storage() const { return !nicOnly; }
};

// Queries features 412, 413, 403, 401 and 439 in that order: a value of 1 sets the
// function's flag and clears nicOnly. A failing query ends the walk with its status.
MX_STATUS GetCNAType(Port& port, PortType& type);

// A DCB port: the port, its classification (asked once) and the capability tests. Each
// test is true only when its final answer is 1 and every query succeeded; a feature the
// adapter does not report (255) leads to its fallback.
class DcbPort {
public:
    explicit DcbPort(const MX_WWN& address) : port_(address) {}

    Port& port() { return port_; }
    // Classifies the function the first time; gives that status on every later call.
    MX_STATUS classify();
    const PortType& type() const { return type_; }

    bool dcbSupported();
    bool etsPgSupported();
    bool pfcSupported();
    bool pg15Supported();
    bool qcnSupported();
    // The channel-management mode; 0 when it cannot be read.
    uint32_t channelMode();

private:
    bool hasStorageFunction();
    bool pgFallback(uint32_t feature);

    Port port_;
    PortType type_;
    bool classified_ = false;
    MX_STATUS classifyStatus_ = MX_OK;
};

// A failed call: the command's line (when given) and the library's text; status 222
// (the host's DCB software owns the port) by the library's text alone.
void reportDcbFailure(MX_STATUS status, const char* line);

// Calls fn(proxy, address) for the port; on failure reports it as the DCB commands do
// (reportDcbFailure) and gives the status.
template <typename Fn>
MX_STATUS dcbCall(Port& port, const char* line, Fn&& fn)
{
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = fn(port.proxy(), port.address());
    if (status != MX_OK)
        reportDcbFailure(status, line);
    return status;
}

// "Enabled ", "Disabled" or "Unknown " (eight characters).
void KESTRO_PrintCEEParamState(uint32_t value);
// "Yes", "No" or "Unknown".
void KESTRO_PrintCEEFeatureState(uint32_t value);
// The set bits of a value below 256 from bit 0 up ("3,4,6"; nothing for 0); "Invalid"
// for 256 or more.
void KESTRO_PrintBitmap(uint32_t value);
// The bitmap, or `zero` for 0.
void printBitmapOr(uint32_t value, const char* zero);

// A priority list: "-" is no priority (0); otherwise priorities 0 to 7 separated by
// commas, each read as the C library reads an unsigned number in base 0. The bitmap, or
// kInvalidPriorities for an empty text, a bad item or an item above 7.
constexpr uint32_t kInvalidPriorities = 0xFFFFFFFFu;
uint32_t ConvertPGPriString(const char* text);
// A single priority 0 to 7 as that reader takes it; false otherwise.
bool readPriority(const char* text, uint32_t& priority);

// Number of priorities in a bitmap.
int priorityCount(uint32_t bitmap);

// The commands behind the handlers.
int32_t KESTRO_CNA_GetCEEParams(const MX_WWN& address, int argc, const char* parameter);
int32_t KESTRO_CNA_SetCEEParams(const MX_WWN& address, int argc, const char* parameter, const char* value);
int32_t KESTRO_CNA_GetPgInfo(const MX_WWN& address);

// The label kind of an application-priority entry's protocol.
enum class AppProtocol { Other, Fcoe, Iscsi, Roce, RoceV2 };
AppProtocol appProtocol(const MX_CNA_APP_PRIORITY& entry);
// An entry with protocol 0 or bitmap 0.
bool appEntryEmpty(const MX_CNA_APP_PRIORITY& entry);

}  // namespace kestro::cna
