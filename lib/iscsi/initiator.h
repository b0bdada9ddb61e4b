// The emulated adapter's iSCSI initiator on the wire: discovery, login, the LUN reports
// and logout, spoken to a real iSCSI target over TCP. The model operations
// (targets.cpp) decide what to ask and record what came back; nothing here touches the
// model. A session's TCP connection does not outlive the call that opened it: the LUN
// reports log in again, ask, and log out.
//
// The iSCSI protocol library is loaded on first use (not at start-up: most commands never
// speak iSCSI); when it cannot be loaded every call fails with MX_ERR_NOT_SUPPORTED.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mx::iscsi::wire {

struct Endpoint {
    std::string ip;     // IPv4 or IPv6 text
    uint16_t port = 3260;
};

// CHAP of a login. Secrets are wiped by the destructor.
struct Chap {
    uint32_t method = 0;            // 0 none, 1 one-way (the target checks us), 2 mutual
    std::string initiatorUser;      // the name we answer the target's challenge with
    std::string initiatorSecret;
    std::string targetUser;         // mutual: the name the target must answer with
    std::string targetSecret;
    ~Chap();
};

struct LoginRequest {
    std::string initiatorName;
    std::string initiatorAlias;
    Endpoint portal;
    std::string targetName;         // empty for a discovery session
    bool headerDigest = false;      // offer CRC32C only
    bool dataDigest = false;        // offer CRC32C only
    bool immediateData = true;
    bool initialR2T = false;
    uint32_t isidQualifier = 0;     // low 16 bits of the ISID
    Chap chap;
    int timeoutSeconds = 10;        // connect, login and each command
};

struct DiscoveredPortal {
    Endpoint portal;
    uint16_t groupTag = 1;
};
struct DiscoveredTarget {
    std::string name;
    std::vector<DiscoveredPortal> portals;
};

// What a login negotiated: the target's answers, as the login response carried them.
struct Negotiated {
    uint16_t tsih = 0;
    uint8_t isid[6] = {};
    uint16_t connectionId = 0;
    Endpoint source;                // this side of the TCP connection
    Endpoint destination;
    std::string targetAlias;
    bool headerDigest = false;
    bool dataDigest = false;
    bool initialR2T = true;
    bool immediateData = false;
    uint32_t maxConnections = 1;
    uint32_t maxOutstandingR2T = 1;
    uint32_t firstBurstLength = 65536;
    uint32_t maxBurstLength = 262144;
    uint32_t maxSendDataSegmentLength = 8192;   // the target's MaxRecvDataSegmentLength
    uint32_t defaultTime2Wait = 2;
    uint32_t defaultTime2Retain = 20;
    uint32_t errorRecoveryLevel = 0;
    bool dataPduInOrder = true;
    bool dataSequenceInOrder = true;
    uint32_t tcpMss = 0;
};

struct Lun {
    uint32_t lun = 0;
    uint32_t type = 0;              // peripheral device type
    std::string vendor;             // INQUIRY, trailing blanks dropped
    std::string model;
    std::string serial;             // unit serial number page, empty when absent
    uint64_t blocks = 0;            // READ CAPACITY
    uint32_t blockSize = 0;
};

// Statuses: 0, or the library's (mgmt/mx_iscsi.h): MX_ERR_ISCSI_UNREACHABLE (no TCP
// connection), MX_ERR_ISCSI_LOGIN_AUTH (CHAP refused, either way), MX_ERR_ISCSI_LOGIN_FAILED
// (any other refusal or a broken login), MX_ERR_ISCSI_DISCOVERY_FAILED,
// MX_ERR_ISCSI_DIGEST_REFUSED (a digest offered alone was not taken), MX_ERR_NOT_SUPPORTED.

// A discovery session (SendTargets=All).
int discover(const LoginRequest& request, std::vector<DiscoveredTarget>& targets);
// A normal session: logs in, fills `negotiated`, and logs out again.
int login(const LoginRequest& request, Negotiated& negotiated);
// Logs in, reports the LUNs (REPORT LUNS; INQUIRY, serial number page and READ CAPACITY
// of each), and logs out.
int reportLuns(const LoginRequest& request, std::vector<Lun>& luns);

}  // namespace mx::iscsi::wire
