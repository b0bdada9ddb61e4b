// Management library calls of the adapter and port information area.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

// Attribute blocks: `size` holds the buffer size on entry and the size used (or, with
// MX_ERR_BUFFER_TOO_SMALL, the size needed) on return. Values are read with
// MX_GetAttributeValue.
MX_STATUS MX_GetHBAAttributes(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size);
MX_STATUS MX_GetHBAAttributes2(MX_WWN address, void* buffer, uint32_t* size);
MX_STATUS MX_GetPortAttributes(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size);
MX_STATUS MX_GetPortAttributes2(MX_WWN address, void* buffer, uint32_t* size);
MX_STATUS MX_GetPortStatistics(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size);
MX_STATUS MX_GetPortStatistics2(MX_WWN address, void* buffer, uint32_t* size);
// Server attributes of the host (257 host name, 262 driver capabilities, ...).
MX_STATUS MX_GetServerAttributes(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size);

// Whether an adapter has a capability: value 1 = supported, 255 = not reported.
MX_STATUS MX_GetHBAFeature(MX_WWN proxy, MX_WWN address, uint32_t feature, uint32_t* value);
// Driver type of the port's driver (9 = target-mode driver).
MX_STATUS MX_GetDriverType(MX_WWN proxy, MX_WWN address, uint32_t* type);
// Name of a numeric HBA type; the buffer holds at least 24 bytes. 0 when named.
MX_STATUS MX_GetAdapterType(uint32_t type, char* name);

// Port statistics of a SCSI target-mode port, filled field by field. Numbers are in
// host byte order; the reserved bytes are zero.
typedef struct MX_COMSTAR_PORT_STATS {
    uint32_t version;               // layout version (1)
    uint32_t reserved0;
    uint64_t writeCommands[16];     // write commands, one counter per transfer-size bucket
    uint64_t readCommands[16];      // read commands, one counter per transfer-size bucket
    uint64_t otherCommands;         // commands that neither read nor write
    uint64_t reserved1;
    uint64_t bytesRead;
    uint64_t bytesWritten;
    uint8_t reserved2[32];
    uint32_t droppedIos;
    uint32_t queueDepthOverflows;
    uint32_t outstandingIos;
    uint8_t reserved3[12];
    uint32_t abortedIos;
    uint32_t noReceiveBuffer;
    uint32_t scsiStatusErrors;
    uint32_t queueFullErrors;
    uint32_t residualOverruns;
    uint32_t residualUnderruns;
    uint32_t senseErrors;
    uint32_t reserved4;
} MX_COMSTAR_PORT_STATS;

// Resets the port's link and protocol counters to 0 (not for NIC, iSCSI and NIC+RoCE
// functions: MX_ERR_FUNCTION_NOT_SUPPORTED).
MX_STATUS MX_ResetPortStatistics(MX_WWN proxy, MX_WWN address);
// Resets the 10GBASE-T PHY counters of the port (LDPC frame errors, PHY CRC errors,
// MDI PLL events, EMI events, PHY frames); MX_ERR_FUNCTION_NOT_SUPPORTED without a
// 10GBASE-T PHY.
MX_STATUS MX_Clear10GBaseTCounter(MX_WWN proxy, MX_WWN address);
// SCSI target statistics of a port driven by the target-mode driver (driver type 9).
MX_STATUS MX_GetComstarPortStatistics(MX_WWN proxy, MX_WWN address, MX_COMSTAR_PORT_STATS* record);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(MX_COMSTAR_PORT_STATS) == 384);
static_assert(offsetof(MX_COMSTAR_PORT_STATS, writeCommands) == 8);
static_assert(offsetof(MX_COMSTAR_PORT_STATS, readCommands) == 136);
static_assert(offsetof(MX_COMSTAR_PORT_STATS, otherCommands) == 264);
static_assert(offsetof(MX_COMSTAR_PORT_STATS, bytesRead) == 280);
static_assert(offsetof(MX_COMSTAR_PORT_STATS, bytesWritten) == 288);
static_assert(offsetof(MX_COMSTAR_PORT_STATS, droppedIos) == 328);
static_assert(offsetof(MX_COMSTAR_PORT_STATS, queueDepthOverflows) == 332);
static_assert(offsetof(MX_COMSTAR_PORT_STATS, outstandingIos) == 336);
static_assert(offsetof(MX_COMSTAR_PORT_STATS, abortedIos) == 352);
static_assert(offsetof(MX_COMSTAR_PORT_STATS, noReceiveBuffer) == 356);
static_assert(offsetof(MX_COMSTAR_PORT_STATS, scsiStatusErrors) == 360);
static_assert(offsetof(MX_COMSTAR_PORT_STATS, queueFullErrors) == 364);
static_assert(offsetof(MX_COMSTAR_PORT_STATS, residualOverruns) == 368);
static_assert(offsetof(MX_COMSTAR_PORT_STATS, residualUnderruns) == 372);
static_assert(offsetof(MX_COMSTAR_PORT_STATS, senseErrors) == 376);
#endif
