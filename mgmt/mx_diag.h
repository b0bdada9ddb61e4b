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

// ---- adapter inspection ------------------------------------------------------------------
// Beacon (the locate LED of the port). MX_DiagBeacon takes MX_BEACON_OFF or MX_BEACON_ON;
// MX_ERR_NOT_SUPPORTED on a port without one.
#define MX_BEACON_NOT_AVAILABLE 1u
#define MX_BEACON_OFF 2u
#define MX_BEACON_ON 3u
MX_STATUS MX_DiagBeaconState(MX_WWN proxy, MX_WWN address, uint32_t* state);
MX_STATUS MX_DiagBeacon(MX_WWN proxy, MX_WWN address, uint32_t state);

// Loop map of an FC-AL port: the count, then one 4-byte entry per loop device (byte 2
// its AL_PA, byte 3 where it is). No entries unless the port's link is up on a loop.
#define MX_LOOP_MAP_MAX 127u
#define MX_LOOP_LOCAL_ADAPTER 2u
#define MX_LOOP_OTHER_PORT 1u
typedef struct MX_LOOP_MAP {
    uint32_t count;
    uint8_t entries[MX_LOOP_MAP_MAX][4];
} MX_LOOP_MAP;
MX_STATUS MX_DiagGetLoopMap(MX_WWN proxy, MX_WWN address, MX_LOOP_MAP* map);

// Wake-up parameters of the adapter's firmware: program identifiers (two words each) of
// what runs at wake-up.
typedef struct MX_WAKEUP_PARAMS {
    uint32_t initialLoad[2];
    uint32_t flags;
    uint32_t bootCode[2];
    uint32_t sli1[2];
    uint32_t sli2[2];
    uint32_t sli3[2];
    uint32_t sli4[2];
    uint32_t expansionRom[2];
    uint32_t hasExpansionRom;
} MX_WAKEUP_PARAMS;
MX_STATUS MX_DiagGetWakeupParams(MX_WWN proxy, MX_WWN address, MX_WAKEUP_PARAMS* params);

// The flash load list: up to MX_LOAD_LIST_MAX entries of 100 bytes; the first word of the
// first entry holds one more than the number of entries. Texts are NUL-terminated.
#define MX_LOAD_LIST_MAX 64u
#define MX_PROGRAM_ID_NOT_AVAILABLE 0xFFFFFFFFu
typedef struct MX_LOAD_LIST_ENTRY {
    uint32_t count;            // first entry only: entries + 1
    uint32_t next;             // start address of the next program (0xFFFFFFFF: last)
    uint32_t previous;         // start address of the previous program (0xFFFFFFFF: first)
    uint32_t start;
    uint32_t length;
    uint32_t programId[2];
    char description[24];
    uint32_t wakeup;           // nonzero: a wake-up parameter names the program
    char programType[24];
    char revision[20];
} MX_LOAD_LIST_ENTRY;
typedef struct MX_LOAD_LIST {
    MX_LOAD_LIST_ENTRY entries[MX_LOAD_LIST_MAX];
} MX_LOAD_LIST;
MX_STATUS MX_DiagGetLoadListParams(MX_WWN proxy, MX_WWN address, MX_LOAD_LIST* list);

// PCI configuration registers of the port's function, 320 bytes: the type-0 header, the
// capability registers from offset 64 (the configuration space from 0x40 on, one 32-bit
// register each) and the layout code of those registers.
#define MX_PCI_LAYOUT_NONE 0u
#define MX_PCI_LAYOUT_PCIX_A 1u
#define MX_PCI_LAYOUT_PCIX_A_HOTSWAP 2u
#define MX_PCI_LAYOUT_PCIX_B 3u
#define MX_PCI_LAYOUT_PCIE_A 4u
#define MX_PCI_LAYOUT_PCIE_B 5u
typedef struct MX_PCI_REGISTERS {
    uint16_t vendorId;
    uint16_t deviceId;
    uint16_t command;
    uint16_t status;
    uint8_t revisionId;
    uint8_t progIf;
    uint8_t subclass;
    uint8_t baseClass;
    uint8_t cacheLineSize;
    uint8_t latencyTimer;
    uint8_t headerType;
    uint8_t bist;
    uint32_t baseAddress[6];
    uint32_t cis;
    uint16_t subVendorId;
    uint16_t subsystemId;
    uint32_t romBaseAddress;
    uint8_t capabilitiesPtr;
    uint8_t reserved[7];
    uint8_t interruptLine;
    uint8_t interruptPin;
    uint8_t minGrant;
    uint8_t maxLatency;
    uint32_t capabilities[63];
    uint32_t layout;           // MX_PCI_LAYOUT_...
} MX_PCI_REGISTERS;
MX_STATUS MX_DiagReadPCIRegistersV2(MX_WWN proxy, MX_WWN address, MX_PCI_REGISTERS* registers);

// Vital product data: the adapter's VPD image (MX_GetVPD) or another image
// (MX_GetVPDV2, selector MX_VPD_FRU: the FRU VPD; MX_ERR_FUNCTION_NOT_SUPPORTED when the
// adapter has none). `size` holds the buffer's size on entry and the image's on return;
// MX_ERR_BUFFER_TOO_SMALL: the size needed.
#define MX_VPD_BUFFER_SIZE 1536u
#define MX_VPD_FRU 1u
MX_STATUS MX_GetVPD(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size);
MX_STATUS MX_GetVPDV2(MX_WWN proxy, MX_WWN address, uint32_t selector, void* buffer, uint32_t* size);
// A walk over a VPD image: set `data` and `size` to the image and `offset` and
// `sectionEnd` to 0. Each call gives the next entry: the identifier string (keyword the
// byte 0x82) and the keywords of the read-only and read-write sections (the checksum and
// the free read-write room are not entries), its keyword and its data NUL-terminated in
// the caller's fields (cut to their sizes), and returns the cursor; NULL when no entry is
// left or the image is malformed. Never reads outside the image.
typedef struct MX_VPD_CURSOR {
    const uint8_t* data;
    uint32_t size;
    uint32_t offset;
    uint32_t sectionEnd;
} MX_VPD_CURSOR;
MX_VPD_CURSOR* MX_GetNextVpdEntry(MX_VPD_CURSOR* cursor, char* keyword, uint32_t keywordSize, uint8_t* data,
                                  uint32_t dataSize);

// ---- adapter port events --------------------------------------------------------------
#define MX_EVENT_LINK_STATE 0u
#define MX_EVENT_DRIVER_DUMP 3u
#define MX_EVENT_TEMPERATURE 4u
#define MX_EVENT_RSCN 5u
// One entry of an RSCN event's data (the data is an array of them).
typedef struct MX_RSCN_ENTRY {
    uint8_t portId[3];       // port identifier, most significant byte first
    uint8_t addressFormat;   // 0 port, 1 area, 2 domain, 3 fabric address group
    uint32_t qualifier;      // event qualifier
} MX_RSCN_ENTRY;
// The data of the other events.
typedef struct MX_PORT_EVENT_DATA {
    MX_WWN port;
    uint8_t reserved[8];
    char description[256];   // NUL-terminated
} MX_PORT_EVENT_DATA;
typedef uint64_t MX_EVENT_HANDLE;
// Called from a thread of the library with the event's type, data and data size; the
// context is NULL. A callback must not register or unregister.
typedef void* (*MX_EVENT_CALLBACK)(void* context, uint32_t eventType, void* data, uint32_t size);
// Registers `callback` for the events of one type of a port. Events queued on the
// port's host after the registration are delivered within a fraction of a second,
// until the handle is unregistered; events of a remote host come through its agent.
MX_STATUS MX_RegisterForAdapterPortEvents(MX_WWN proxy, MX_WWN address, MX_EVENT_CALLBACK callback,
                                          uint32_t eventType, MX_EVENT_HANDLE* handle);
// Ends a registration: once it returns, its callback is not called any more. The library's
// thread ends with the last registration (and at exit).
MX_STATUS MX_UnRegisterForAdapterPortEvents(MX_EVENT_HANDLE handle);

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
static_assert(sizeof(MX_LOOP_MAP) == 512);
static_assert(sizeof(MX_WAKEUP_PARAMS) == 64 && offsetof(MX_WAKEUP_PARAMS, flags) == 8);
static_assert(offsetof(MX_WAKEUP_PARAMS, sli3) == 36 && offsetof(MX_WAKEUP_PARAMS, hasExpansionRom) == 60);
static_assert(sizeof(MX_LOAD_LIST_ENTRY) == 100);
static_assert(offsetof(MX_LOAD_LIST_ENTRY, programId) == 20 && offsetof(MX_LOAD_LIST_ENTRY, description) == 28);
static_assert(offsetof(MX_LOAD_LIST_ENTRY, wakeup) == 52 && offsetof(MX_LOAD_LIST_ENTRY, programType) == 56);
static_assert(offsetof(MX_LOAD_LIST_ENTRY, revision) == 80);
static_assert(sizeof(MX_PCI_REGISTERS) == 320);
static_assert(offsetof(MX_PCI_REGISTERS, revisionId) == 8 && offsetof(MX_PCI_REGISTERS, baseAddress) == 16);
static_assert(offsetof(MX_PCI_REGISTERS, cis) == 40 && offsetof(MX_PCI_REGISTERS, subVendorId) == 44);
static_assert(offsetof(MX_PCI_REGISTERS, romBaseAddress) == 48 && offsetof(MX_PCI_REGISTERS, capabilitiesPtr) == 52);
static_assert(offsetof(MX_PCI_REGISTERS, interruptLine) == 60 && offsetof(MX_PCI_REGISTERS, capabilities) == 64);
static_assert(offsetof(MX_PCI_REGISTERS, layout) == 316);
static_assert(sizeof(MX_RSCN_ENTRY) == 8 && offsetof(MX_RSCN_ENTRY, qualifier) == 4);
static_assert(sizeof(MX_PORT_EVENT_DATA) == 272 && offsetof(MX_PORT_EVENT_DATA, description) == 16);
#endif
