// Diagnostics and adapter inspection.
// The management library calls of this area as the program uses them: functions,
// records (sizes and offsets pinned with static_assert), named attribute, feature and
// status numbers.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- statuses ----------------------------------------------------------------------------
enum {
    MX_ERR_DPORT_NO_SFP = 13,           // D_Port: no transceiver in the port
    MX_ERR_DPORT_FIRMWARE = 14,         // D_Port: not supported by this firmware
    MX_ERR_DPORT_NO_CABLE = 15,         // D_Port: no cable to the switch (also 212, 253)
    MX_ERR_DPORT_SFP = 16,              // D_Port: not supported by this transceiver
    MX_ERR_DIAG_PENDING = 60,           // the test is still running: the record holds its progress
    MX_ERR_DIAG_NO_TEST = 61,           // no test with this handle runs on the port
    MX_ERR_DIAG_NOT_AVAILABLE = 63,     // the adapter or host has no diagnostics of this kind
    MX_ERR_DIAG_BUSY = 64,              // another diagnostic test runs on the port
    MX_ERR_DPORT_SWITCH = 204,          // D_Port: not supported by the switch
    MX_ERR_DPORT_NO_LINK = 212,         // D_Port: no cable to the switch
    MX_ERR_DPORT_ADAPTER = 248,         // D_Port: not supported by this adapter
    MX_ERR_DPORT_NO_LINK2 = 253         // D_Port: no cable to the switch
};

// ---- features and attributes ----------------------------------------------------------
#define MX_FEATURE_DPORT 200u              // 1: the adapter runs the D_Port test
#define MX_FEATURE_LOOPBACK_QUERY 400u     // 1: feature 447 tells whether loopback tests run
#define MX_FEATURE_LOOPBACK 447u           // nonzero: the adapter runs the loopback tests
// MX_FEATURE_10GBASET_PHY (426, mx_info.h): the port has the copper cable diagnostics (TDR, NVP).
#define MX_HBAATTR_DIAG_INTERFACE_VERSION 544  // adapter attribute: version of the diagnostics interface

// Function Port State values (port attribute 774) the tests branch on.
#define MX_FUNCTION_PORT_LINK_DOWN 6u
#define MX_FUNCTION_PORT_DISABLED 22u

// ---- diagnostic tests ----------------------------------------------------------------
// States of a test, as its result records report them.
#define MX_DIAG_STATE_RUNNING 2u
#define MX_DIAG_STATE_DONE 3u              // over: the record is final
#define MX_DIAG_STATE_FINISHING 4u         // cycles over, results not yet final: keep polling
#define MX_DIAG_STATE_CANCELED 5u
#define MX_DIAG_STATE_FAILED 8u            // D_Port: the test itself failed

// Loop types of the loopback start calls (V1 and V2 know 0 and 1 only).
#define MX_LOOP_EXTERNAL 0u
#define MX_LOOP_INTERNAL 1u
#define MX_LOOP_DMA 2u
#define MX_LOOP_MAC 3u
#define MX_LOOP_PHY 4u

// The count of a test that runs until it is canceled (with the infinite flag set).
#define MX_DIAG_COUNT_INFINITE 0xFFFFFFFFu

// TDR pair statuses.
#define MX_TDR_PAIR_OK 0u
#define MX_TDR_PAIR_LENGTH_INVALID 1u
#define MX_TDR_PAIR_OPEN 2u
#define MX_TDR_PAIR_SHORTED 3u

// Result of a loopback, echo, POST or TDR test (MX_DiagGetResults). The TDR test
// reports each pair's status and its distance in centimetres (pairs A to D in order)
// where the other tests report their error counts.
typedef struct MX_DIAG_RESULT {
    uint32_t version;          // layout version (1)
    uint32_t state;            // MX_DIAG_STATE_...
    uint32_t handle;           // the test's handle
    uint32_t cyclesComplete;
    uint32_t elapsedMs;
    uint32_t result;           // result code (the program's MapDiagStatus names it)
    uint8_t pairStatus[4];     // TDR: MX_TDR_PAIR_...
    union {
        struct {
            uint32_t errorCount;   // failed cycles (POST: nonzero = failed)
            uint32_t txErrors;
            uint32_t rxErrors;
            uint32_t reserved;
        } counts;
        uint32_t pairDistanceCm[4];  // TDR
    } data;
    uint32_t reserved[5];
} MX_DIAG_RESULT;

// D_Port phase entry: word 0 holds the phase result (bits 31-24), the phase (23-16) and
// the error flag (bit 15); word 1 the latency, or with the error flag the local error
// mask; word 2 the remote error mask.
#define MX_DPORT_PHASE_RESULT(w) (((w) >> 24) & 0xFFu)
#define MX_DPORT_PHASE_ID(w) (((w) >> 16) & 0xFFu)
#define MX_DPORT_PHASE_ERROR_FLAG 0x8000u
#define MX_DPORT_PHASE_WORD(result, id, errorFlag) \
    ((((uint32_t)(result) & 0xFFu) << 24) | (((uint32_t)(id) & 0xFFu) << 16) | ((errorFlag) ? MX_DPORT_PHASE_ERROR_FLAG : 0u))
typedef struct MX_DPORT_PHASE {
    uint32_t word0;
    uint32_t latencyOrLocalErrors;
    uint32_t remoteErrors;
} MX_DPORT_PHASE;

#define MX_DPORT_MAX_PHASES 37u            // the entries the record holds

// Result of a D_Port test (MX_DiagGetResultsDPort), 512 bytes.
typedef struct MX_DPORT_RESULT {
    uint32_t version;          // layout version (1)
    uint32_t state;            // MX_DIAG_STATE_...
    uint32_t handle;
    uint32_t reserved0[2];
    uint32_t result;           // 0: the phases below are the report
    uint32_t reserved1[6];
    uint8_t failed;            // nonzero: some phase failed
    uint8_t phaseCount;        // entries that follow
    uint8_t reserved2[2];
    uint32_t latencyNs;        // round-trip latency
    uint32_t cableLengthM;     // estimated cable length
    uint16_t frameSize;
    uint16_t buffersRequired;
    MX_DPORT_PHASE phases[MX_DPORT_MAX_PHASES];
    uint8_t reserved3[4];
} MX_DPORT_RESULT;

// Starts a test; the handle names it in the result and cancel calls. A count of
// MX_DIAG_COUNT_INFINITE with the infinite flag runs until canceled. A pattern (up to
// 8 hex digits; NULL, empty or "0": the default pattern) fills the test frames.
MX_STATUS MX_DiagRunPOST(MX_WWN proxy, MX_WWN address, uint32_t* handle);
MX_STATUS MX_DiagPciLoopBackTest(MX_WWN proxy, MX_WWN address, uint32_t count, uint8_t stopOnError,
                                 uint32_t* handle);
MX_STATUS MX_DiagPciLoopBackTestV2(MX_WWN proxy, MX_WWN address, uint32_t count, uint8_t stopOnError,
                                   uint32_t* handle, uint8_t infinite, const char* pattern);
MX_STATUS MX_DiagLoopBackTest(MX_WWN proxy, MX_WWN address, uint32_t loopType, uint32_t count, uint8_t stopOnError,
                              uint32_t* handle);
MX_STATUS MX_DiagLoopBackTestV2(MX_WWN proxy, MX_WWN address, uint32_t loopType, uint32_t count,
                                uint8_t stopOnError, uint32_t* handle, uint8_t infinite, const char* pattern);
MX_STATUS MX_DiagLoopBackTestV3(MX_WWN proxy, MX_WWN address, uint32_t loopType, uint32_t count,
                                uint8_t stopOnError, uint32_t* handle, uint8_t infinite, const char* pattern);
MX_STATUS MX_DiagEchoTest(MX_WWN proxy, MX_WWN address, MX_WWN destination, uint32_t count, uint8_t stopOnError,
                          uint32_t* handle);
MX_STATUS MX_DiagEchoTestV2(MX_WWN proxy, MX_WWN address, MX_WWN destination, uint32_t count, uint8_t stopOnError,
                            uint32_t* handle, uint8_t infinite, const char* pattern);
// D_Port test (mode 0: against the attached switch port).
MX_STATUS MX_DiagDPortTest(MX_WWN proxy, MX_WWN address, uint32_t mode, uint32_t* handle);
// TDR test of a 10GBASE-T port's four pairs; `params` is a 16-byte block, zero for now.
MX_STATUS MX_DiagRunTDR(MX_WWN proxy, MX_WWN address, uint32_t* handle, const void* params);

// Progress and result of a test. Each call is a poll: the adapter's test moves on.
// MX_ERR_DIAG_PENDING: still running (the record holds its progress); 0: state
// MX_DIAG_STATE_FINISHING (poll again) or the final record, after which the handle is
// gone; MX_ERR_DIAG_NO_TEST: no test of this handle runs on the port.
MX_STATUS MX_DiagGetResults(MX_WWN proxy, MX_WWN address, uint32_t handle, MX_DIAG_RESULT* result);
// The same for a D_Port test; its other statuses say why the test could not run
// (MX_ERR_DPORT_...), and end it.
MX_STATUS MX_DiagGetResultsDPort(MX_WWN proxy, MX_WWN address, uint32_t handle, MX_DPORT_RESULT* result);
// Asks the adapter to stop a running test; the next poll reports MX_DIAG_STATE_CANCELED.
MX_STATUS MX_DiagCancelDiagnostic(MX_WWN proxy, MX_WWN address, uint32_t handle);

// The nominal velocity of propagation (1 to 100 %) of the cable of a 10GBASE-T port,
// which the TDR test assumes from then on.
MX_STATUS MX_DiagSetNVP(MX_WWN proxy, MX_WWN address, uint32_t nvp);

// ---- transceiver data (SFF-8472) --------------------------------------------------------
#define MX_SFF_PAGE_SIZE 256u

// The module's raw pages A0h and A2h and the values decoded from them, 948 bytes. Text
// fields are NUL-terminated, trailing blanks removed. With no module answering, the
// pages are zero and no part is valid.
typedef struct MX_SFF_DATA {
    uint32_t version;                  // layout version (1)
    uint32_t reserved0;
    uint8_t pageA0[MX_SFF_PAGE_SIZE];  // serial ID
    uint8_t reserved1[32];
    uint8_t pageA2[MX_SFF_PAGE_SIZE];  // digital diagnostics
    uint8_t reserved2[32];
    uint8_t pageA0Valid;
    uint8_t pageA2Valid;
    uint8_t vendorValid;
    uint8_t txPowerNotAvailable;
    uint8_t identifier;
    uint8_t extIdentifier;
    uint8_t connector;
    uint8_t reserved3;
    uint16_t wavelengthNm;
    uint16_t reserved4;
    float temperatureC;
    float vccV;
    float txBiasMa;
    float txPowerMw;
    float rxPowerMw;
    uint8_t vendorOui[3];
    uint8_t reserved5;
    char vendorName[18];
    char vendorPartNumber[18];
    char vendorRevision[6];
    char vendorSerialNumber[18];
    char dateCode[10];
    uint8_t reserved6[258];
} MX_SFF_DATA;

// The transceiver data of a port. `size` holds the record's size on entry.
// MX_ERR_NOT_SUPPORTED: the port has no transceiver cage (a copper port).
MX_STATUS MX_GetSffData(MX_WWN proxy, MX_WWN address, MX_SFF_DATA* record, uint32_t* size);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(MX_DIAG_RESULT) == 64);
static_assert(offsetof(MX_DIAG_RESULT, state) == 4 && offsetof(MX_DIAG_RESULT, cyclesComplete) == 12);
static_assert(offsetof(MX_DIAG_RESULT, elapsedMs) == 16 && offsetof(MX_DIAG_RESULT, result) == 20);
static_assert(offsetof(MX_DIAG_RESULT, pairStatus) == 24);
static_assert(offsetof(MX_DIAG_RESULT, data.counts.errorCount) == 28);
static_assert(offsetof(MX_DIAG_RESULT, data.counts.txErrors) == 32);
static_assert(offsetof(MX_DIAG_RESULT, data.counts.rxErrors) == 36);
static_assert(offsetof(MX_DIAG_RESULT, data.pairDistanceCm) == 28);
static_assert(sizeof(MX_DPORT_PHASE) == 12);
static_assert(sizeof(MX_DPORT_RESULT) == 512);
static_assert(offsetof(MX_DPORT_RESULT, state) == 4 && offsetof(MX_DPORT_RESULT, result) == 20);
static_assert(offsetof(MX_DPORT_RESULT, failed) == 48 && offsetof(MX_DPORT_RESULT, phaseCount) == 49);
static_assert(offsetof(MX_DPORT_RESULT, latencyNs) == 52 && offsetof(MX_DPORT_RESULT, cableLengthM) == 56);
static_assert(offsetof(MX_DPORT_RESULT, frameSize) == 60 && offsetof(MX_DPORT_RESULT, buffersRequired) == 62);
static_assert(offsetof(MX_DPORT_RESULT, phases) == 64);
static_assert(sizeof(MX_SFF_DATA) == 948);
static_assert(offsetof(MX_SFF_DATA, pageA0) == 8 && offsetof(MX_SFF_DATA, pageA2) == 296);
static_assert(offsetof(MX_SFF_DATA, pageA0Valid) == 584 && offsetof(MX_SFF_DATA, pageA2Valid) == 585);
static_assert(offsetof(MX_SFF_DATA, vendorValid) == 586 && offsetof(MX_SFF_DATA, txPowerNotAvailable) == 587);
static_assert(offsetof(MX_SFF_DATA, identifier) == 588 && offsetof(MX_SFF_DATA, extIdentifier) == 589);
static_assert(offsetof(MX_SFF_DATA, connector) == 590 && offsetof(MX_SFF_DATA, wavelengthNm) == 592);
static_assert(offsetof(MX_SFF_DATA, temperatureC) == 596 && offsetof(MX_SFF_DATA, vccV) == 600);
static_assert(offsetof(MX_SFF_DATA, txBiasMa) == 604 && offsetof(MX_SFF_DATA, txPowerMw) == 608);
static_assert(offsetof(MX_SFF_DATA, rxPowerMw) == 612 && offsetof(MX_SFF_DATA, vendorOui) == 616);
static_assert(offsetof(MX_SFF_DATA, vendorName) == 620 && offsetof(MX_SFF_DATA, vendorPartNumber) == 638);
static_assert(offsetof(MX_SFF_DATA, vendorRevision) == 656 && offsetof(MX_SFF_DATA, vendorSerialNumber) == 662);
static_assert(offsetof(MX_SFF_DATA, dateCode) == 680);
static_assert(sizeof(float) == 4);
#endif
