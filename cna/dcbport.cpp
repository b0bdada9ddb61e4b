// The DCB commands' shared pieces: classification, capability tests, display helpers,
// priority lists.
#include "cna/dcb.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kestro::cna {

// The output is cleared first, then each feature is queried in table order. A query failure
// returns at once and leaves only the flags set so far. FCoE and iSCSI each have two features, and
// either one sets the flag.
MX_STATUS GetCNAType(Port& port, PortType& type)
{
    type = PortType{};
    static const struct {
        uint32_t feature;
        bool PortType::*flag;
    } kOrder[] = {
        {MX_FEATURE_FCOE, &PortType::fcoe},      {MX_FEATURE_ISCSI, &PortType::iscsi},
        {MX_FEATURE_CNA_FCOE, &PortType::fcoe},  {MX_FEATURE_CNA_ISCSI, &PortType::iscsi},
        {MX_FEATURE_ROCE, &PortType::roce},
    };
    for (const auto& step : kOrder) {
        uint32_t value = 0;
        MX_STATUS status = port.feature(step.feature, value);
        if (status != MX_OK)
            return status;
        if (value == MX_FEATURE_SUPPORTED) {
            type.*step.flag = true;
            // nicOnly is cleared as soon as any listed feature is supported.
            type.nicOnly = false;
        }
    }
    return MX_OK;
}

// The first result, failure included, is cached and returned on every later call; a failed
// classification is never retried.
MX_STATUS DcbPort::classify()
{
    if (!classified_) {
        classifyStatus_ = GetCNAType(port_, type_);
        classified_ = true;
    }
    return classifyStatus_;
}

// This is false when classification failed, whatever the flags hold.
bool DcbPort::hasStorageFunction() { return classify() == MX_OK && type_.storage(); }

// The DCB feature decides if it is reported. Otherwise the legacy feature, then the capable
// feature, decides if its value is nonzero and reported. If neither does, the port needs a
// supported CNA feature and a storage function. Any failed query gives false.
bool DcbPort::dcbSupported()
{
    uint32_t v = 0;
    if (port_.feature(MX_FEATURE_DCB, v) != MX_OK)
        return false;
    if (v != MX_FEATURE_NOT_REPORTED)
        return v == MX_FEATURE_SUPPORTED;
    for (uint32_t feature : {MX_FEATURE_DCB_LEGACY, MX_FEATURE_DCB_CAPABLE}) {
        if (port_.feature(feature, v) != MX_OK)
            return false;
        if (v != 0 && v != MX_FEATURE_NOT_REPORTED)
            return v == MX_FEATURE_SUPPORTED;
    }
    if (port_.feature(MX_FEATURE_CNA, v) != MX_OK || v != MX_FEATURE_SUPPORTED)
        return false;
    return hasStorageFunction();
}

// Feature 425 is asked; when that query succeeds, a port with a storage or RDMA
// function has the feature.
bool DcbPort::pgFallback(uint32_t feature)
{
    uint32_t v = 0;
    if (port_.feature(feature, v) != MX_OK)
        return false;
    if (v != MX_FEATURE_NOT_REPORTED)
        return v == MX_FEATURE_SUPPORTED;
    // Only the success of this query matters; the value it returns is not examined.
    if (port_.feature(MX_FEATURE_DCB_CAPABLE, v) != MX_OK)
        return false;
    return hasStorageFunction();
}

bool DcbPort::etsPgSupported() { return pgFallback(MX_FEATURE_ETS_PG); }
bool DcbPort::pfcSupported() { return pgFallback(MX_FEATURE_PFC); }
bool DcbPort::pg15Supported() { return port_.hasFeature(MX_FEATURE_PG15); }
bool DcbPort::qcnSupported() { return port_.hasFeature(MX_FEATURE_QCN); }

// Returns 0 when the port cannot be opened or the query fails, which callers treat as neither UFP
// nor NPAR.
uint32_t DcbPort::channelMode()
{
    uint32_t mode = 0;
    if (port_.open() != MX_OK || MX_CNA_GetChannelMgmtMode(port_.proxy(), port_.address(), &mode) != MX_OK)
        return 0;
    return mode;
}

void reportDcbFailure(MX_STATUS status, const char* line)
{
    // For the host-managed status the caller's line is suppressed, but the library's text is
    // always shown.
    if (status != MX_ERR_DCB_HOST_MANAGED && line)
        std::fputs(line, stdout);
    displayRMerror(status);
}

void KESTRO_PrintCEEParamState(uint32_t value)
{
    // All three words are eight characters wide, keeping columns aligned; values other than 0 and
    // 1 print "Unknown ".
    std::fputs(value == 1 ? "Enabled " : value == 0 ? "Disabled" : "Unknown ", stdout);
}

void KESTRO_PrintCEEFeatureState(uint32_t value)
{
    std::fputs(value == 1 ? "Yes" : value == 0 ? "No" : "Unknown", stdout);
}

// 0x29 prints "0,3,5". A value of 256 or more prints "Invalid", and 0 prints nothing, which is why
// printBitmapOr exists.
void KESTRO_PrintBitmap(uint32_t value)
{
    if (value >= 256) {
        std::fputs("Invalid", stdout);
        return;
    }
    const char* separator = "";
    for (int p = 0; p < 8; ++p)
        if (value & (1u << p)) {
            std::printf("%s%d", separator, p);
            separator = ",";
        }
}

void printBitmapOr(uint32_t value, const char* zero)
{
    if (value == 0)
        std::fputs(zero, stdout);
    else
        KESTRO_PrintBitmap(value);
}

bool readPriority(const char* text, uint32_t& priority)
{
    if (!text)
        return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts "0x3" and "07". The whole string must be consumed, so "3 " fails. strtoul
    // turns "-1" into a huge value, which the n > 7 test rejects.
    unsigned long n = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || errno == ERANGE || n > 7)
        return false;
    priority = static_cast<uint32_t>(n);
    return true;
}

// "1,3" gives 0x0A; "2,2" gives 0x04, since duplicates are accepted. "1,,3" and "1," contain an
// empty item, which readPriority rejects, so both are invalid.
uint32_t ConvertPGPriString(const char* text)
{
    if (!text || !*text)
        return kInvalidPriorities;
    if (std::strcmp(text, "-") == 0)
        return 0;
    uint32_t bitmap = 0;
    std::string all(text);
    size_t start = 0;
    while (true) {
        size_t comma = all.find(',', start);
        std::string item = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        uint32_t p = 0;
        if (!readPriority(item.c_str(), p))
            return kInvalidPriorities;
        bitmap |= 1u << p;
        if (comma == std::string::npos)
            return bitmap;
        start = comma + 1;
    }
}

int priorityCount(uint32_t bitmap) { return __builtin_popcount(bitmap); }

AppProtocol appProtocol(const MX_CNA_APP_PRIORITY& e)
{
    switch (e.protocol) {
    case MX_APP_PROTOCOL_FCOE:
    case MX_APP_PROTOCOL_FIP: return AppProtocol::Fcoe;
    // iSCSI entries are shown only with the TCP-port selector; FIP entries count as FCoE.
    case MX_APP_PROTOCOL_ISCSI: return e.selector == MX_APP_SELECTOR_TCP_PORT ? AppProtocol::Iscsi : AppProtocol::Other;
    case MX_APP_PROTOCOL_ROCE: return AppProtocol::Roce;
    case MX_APP_PROTOCOL_ROCEV2: return AppProtocol::RoceV2;
    default: return AppProtocol::Other;
    }
}

bool appEntryEmpty(const MX_CNA_APP_PRIORITY& e) { return e.protocol == 0 || e.priorities == 0; }

}  // namespace kestro::cna
