// Management library calls of the adapter and port information area.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- attribute blocks --------------------------------------------------------------------
// The size of the buffer a caller gives each kind of attribute block.
#define MX_HBA_ATTR_BLOCK_SIZE 2864u       // MX_GetHBAAttributes, MX_GetHBAAttributes2
#define MX_PORT_ATTR_BLOCK_SIZE 2048u      // MX_GetPortAttributes, MX_GetPortAttributes2
#define MX_PORT_STATS_BLOCK_SIZE 512u      // MX_GetPortStatistics, MX_GetPortStatistics2
#define MX_SERVER_ATTR_BLOCK_SIZE 784u     // MX_GetServerAttributes

// Adapter attributes (MX_GetHBAAttributes).
enum {
    MX_HBAATTR_HOST_NAME = 513,
    MX_HBAATTR_MANUFACTURER = 514,
    MX_HBAATTR_SERIAL_NUMBER = 515,
    MX_HBAATTR_MODEL = 516,
    MX_HBAATTR_MODEL_DESCRIPTION = 517,
    MX_HBAATTR_NODE_WWN = 518,
    MX_HBAATTR_NODE_SYMNAME = 519,
    MX_HBAATTR_HARDWARE_VERSION = 520,
    MX_HBAATTR_OPT_ROM_VERSION = 521,
    MX_HBAATTR_FIRMWARE_VERSION = 522,
    MX_HBAATTR_VENDOR_SPECIFIC_ID = 523,
    MX_HBAATTR_NUMBER_OF_PORTS = 524,
    MX_HBAATTR_DRIVER_NAME = 525,
    MX_HBAATTR_DEVICE_ID = 526,
    MX_HBAATTR_HBA_TYPE = 527,
    MX_HBAATTR_OPERATIONAL_FIRMWARE = 528,
    MX_HBAATTR_SLI1_FIRMWARE = 529,
    MX_HBAATTR_SLI2_FIRMWARE = 530,
    MX_HBAATTR_IEEE_ADDRESS = 531,
    MX_HBAATTR_BOOT_CODE = 532,
    MX_HBAATTR_DRIVER_VERSION = 533,
    MX_HBAATTR_BOOT_VERSION = 534,
    MX_HBAATTR_FABRIC_NAME = 535,
    MX_HBAATTR_MODEL_NAME = 537,          // overrides the model text and the HBA type name
    MX_HBAATTR_KERNEL_VERSION = 546,
    MX_HBAATTR_SLI3_FIRMWARE = 548,
    MX_HBAATTR_ADAPTER_GENERATION = 549,  // first byte: generation code
    MX_HBAATTR_BOARD_TEMPERATURE = 551,
    MX_HBAATTR_PORT_NUMBER_TEXT = 553,
    MX_HBAATTR_PCI_BUS_NUMBER = 555,
    MX_HBAATTR_FUNCTION_TYPE = 556,
    MX_HBAATTR_SUB_DEVICE_ID = 557,
    MX_HBAATTR_CNA_INSTANCE_NUMBER = 558,
    MX_HBAATTR_CNA_PORT_NUMBER = 559,
    MX_HBAATTR_PCI_FUNCTION_NUMBER = 560,
    MX_HBAATTR_SUB_VENDOR_ID = 561,
    MX_HBAATTR_FIRMWARE_STATUS = 562,
    MX_HBAATTR_SERVICE_PROCESSOR_FW_VERSION = 563,
    MX_HBAATTR_SERVICE_PROCESSOR_FW_NAME = 564,
    MX_HBAATTR_ULP_FW_VERSION = 565,
    MX_HBAATTR_ULP_FW_NAME = 566,
    MX_HBAATTR_CURRENT_MAC = 571,
    MX_HBAATTR_IPL_FILENAME = 572,
    MX_HBAATTR_NCSI_VERSION = 573,
    MX_HBAATTR_FCOE_UNIVERSAL_VERSION = 574,
    MX_HBAATTR_FCOE_X86_BIOS_VERSION = 575,
    MX_HBAATTR_FCOE_EFI_VERSION = 576,
    MX_HBAATTR_FCOE_FCODE_VERSION = 577,
    MX_HBAATTR_UEFI_FCOE_VERSION = 578,
    MX_HBAATTR_UEFI_NIC_VERSION = 579,
    MX_HBAATTR_NIC_FCODE_VERSION = 580,
    MX_HBAATTR_UEFI_ISCSI_VERSION = 581,
    MX_HBAATTR_PCIE_LINK_SPEED = 582,
    MX_HBAATTR_PCIE_BUS_WIDTH = 583,
    MX_HBAATTR_VNTAG_STATE = 584,
    MX_HBAATTR_SUB_ADAPTER_ID = 586,
    MX_HBAATTR_FC_UNIVERSAL_BIOS_VERSION = 587,
    MX_HBAATTR_FC_X86_BIOS_VERSION = 588,
    MX_HBAATTR_FC_EFI_BIOS_VERSION = 589,
    MX_HBAATTR_FC_FCODE_VERSION = 590,
    MX_HBAATTR_FLASH_FIRMWARE_VERSION = 591,
    MX_HBAATTR_NETWORK_BOOT_METHODS = 592,
    MX_HBAATTR_NETWORK_BOOT_METHOD = 593
};

// Adapter attributes of the second attribute space (MX_GetHBAAttributes2).
enum {
    MX_HBAATTR2_NODE_WWN = 1,
    MX_HBAATTR2_MANUFACTURER = 2,
    MX_HBAATTR2_SERIAL_NUMBER = 3,
    MX_HBAATTR2_MODEL = 4,
    MX_HBAATTR2_MODEL_DESCRIPTION = 5,
    MX_HBAATTR2_HARDWARE_VERSION = 6,
    MX_HBAATTR2_DRIVER_NAME = 7,
    MX_HBAATTR2_OPT_ROM_VERSION = 8,
    MX_HBAATTR2_FIRMWARE_VERSION = 9,
    MX_HBAATTR2_HOST_NAME = 4097,
    MX_HBAATTR2_NODE_SYMNAME = 4098,
    MX_HBAATTR2_VENDOR_SPECIFIC_ID = 4099,
    MX_HBAATTR2_NUMBER_OF_PORTS = 4100,
    MX_HBAATTR2_DEVICE_ID = 4101,
    MX_HBAATTR2_HBA_TYPE = 4102,
    MX_HBAATTR2_OPERATIONAL_FIRMWARE = 4103,
    MX_HBAATTR2_SLI1_FIRMWARE = 4104,
    MX_HBAATTR2_SLI2_FIRMWARE = 4105,
    MX_HBAATTR2_IEEE_ADDRESS = 4106,
    MX_HBAATTR2_BOOT_CODE = 4107,
    MX_HBAATTR2_BOOT_VERSION = 4108,
    MX_HBAATTR2_BOOT_CODE_DESCRIPTION = 4109,
    MX_HBAATTR2_MODEL_NAME = 4112,
    MX_HBAATTR2_NETWORK_BOOT_METHODS = 4115
};

// Port attributes (MX_GetPortAttributes).
enum {
    MX_PORTATTR_NODE_WWN = 769,
    MX_PORTATTR_PORT_WWN = 770,
    MX_PORTATTR_PORT_SYMNAME = 771,
    MX_PORTATTR_PORT_FCID = 772,
    MX_PORTATTR_PORT_TYPE = 773,
    MX_PORTATTR_FUNCTION_PORT_STATE = 774,
    MX_PORTATTR_PORT_SERVICE_TYPE = 775,
    MX_PORTATTR_SUPPORTED_FC4_TYPES = 776,
    MX_PORTATTR_ACTIVE_FC4_TYPES = 777,
    MX_PORTATTR_SUPPORTED_SPEED = 778,    // FC speed mask
    MX_PORTATTR_PORT_SPEED = 779,
    MX_PORTATTR_MAX_FRAME_SIZE = 780,
    MX_PORTATTR_OS_DEVICE_NAME = 781,
    MX_PORTATTR_NUM_DISCOVERED_PORTS = 782,
    MX_PORTATTR_FABRIC_NAME = 783,
    MX_PORTATTR_MAXIMUM_MTU = 784,
    MX_PORTATTR_LDTO = 785,
    MX_PORTATTR_DEFAULT_ETO = 786,
    MX_PORTATTR_FUNCTION_TYPE = 800,
    MX_PORTATTR_MAX_CDB_LENGTH = 801,
    MX_PORTATTR_PORT_STATE = 802,
    MX_PORTATTR_INTERFACE_NAME = 803,
    MX_PORTATTR_PERMANENT_MAC = 804,
    MX_PORTATTR_CURRENT_MTU = 805,
    MX_PORTATTR_IPV4_ADDRESS = 812,
    MX_PORTATTR_SUBNET_MASK = 813,
    MX_PORTATTR_IP_ADDRESS_ORIGIN = 814,
    MX_PORTATTR_FUNCTION_PORT_SPEED = 815,
    MX_PORTATTR_MAXIMUM_BANDWIDTH = 816,
    MX_PORTATTR_PORT_MAC = 817,
    MX_PORTATTR_PFC_THROTTLE = 823,
    MX_PORTATTR_AUTO_NEGOTIATION = 824,
    MX_PORTATTR_LINE_RATE_ADVERTISED = 825,
    MX_PORTATTR_LENGTH_ESTIMATION = 826,
    MX_PORTATTR_PHY_TEMPERATURE = 827,
    MX_PORTATTR_PAIR_A_SNR = 828,
    MX_PORTATTR_PAIR_B_SNR = 829,
    MX_PORTATTR_PAIR_C_SNR = 830,
    MX_PORTATTR_PAIR_D_SNR = 831,
    MX_PORTATTR_TIME_SINCE_LINK = 832,
    MX_PORTATTR_PAIR_A_MSE = 833,
    MX_PORTATTR_PAIR_B_MSE = 834,
    MX_PORTATTR_PAIR_C_MSE = 835,
    MX_PORTATTR_PAIR_D_MSE = 836,
    MX_PORTATTR_LDPC_FRAME_ERRORS = 837,
    MX_PORTATTR_PHY_CRC_ERRORS = 838,
    MX_PORTATTR_CABLE_NVP = 839,
    MX_PORTATTR_LINK_SPEED_AUTO_NEG = 840,
    MX_PORTATTR_LINK_PARTNER_AUTO_NEG = 841,
    MX_PORTATTR_CNA_PORT_SPEED = 842,
    MX_PORTATTR_IPV4_GATEWAY = 843,
    MX_PORTATTR_IPV6_ADDRESS = 844,
    MX_PORTATTR_PHY_CONFIG_ID = 845,
    MX_PORTATTR_PHY_FIRMWARE_VERSION = 846,
    MX_PORTATTR_AUTO_NEG_SUPPORTED_SPEEDS = 847,
    MX_PORTATTR_FORCE_SUPPORTED_SPEEDS = 848,
    MX_PORTATTR_CONFIGURED_PORT_SPEED = 849,
    MX_PORTATTR_PORT_SPEED_MODE = 850,
    MX_PORTATTR_DAC_CABLE_LENGTH = 851,
    MX_PORTATTR_INTERFACE_TYPE = 852,
    MX_PORTATTR_SRIOV_STATE = 853,
    MX_PORTATTR_ISCSI_BOOT = 854,
    MX_PORTATTR_LINK_DOWN_REASON = 855,
    MX_PORTATTR_MINIMUM_BANDWIDTH = 856,
    MX_PORTATTR_IPV6_GATEWAY = 857,
    MX_PORTATTR_FEC = 864,
    MX_PORTATTR_VEPA_STATE = 865
};

// Port attributes of the second attribute space (MX_GetPortAttributes2).
enum {
    MX_PORTATTR2_SUPPORTED_FC4_TYPES = 1,
    MX_PORTATTR2_SUPPORTED_SPEED = 2,
    MX_PORTATTR2_PORT_SPEED = 3,
    MX_PORTATTR2_MAX_FRAME_SIZE = 4,
    MX_PORTATTR2_OS_DEVICE_NAME = 5,
    MX_PORTATTR2_NODE_WWN = 4097,
    MX_PORTATTR2_PORT_WWN = 4098,
    MX_PORTATTR2_PORT_SYMNAME = 4099,
    MX_PORTATTR2_PORT_FCID = 4100,
    MX_PORTATTR2_PORT_TYPE = 4101,
    MX_PORTATTR2_PORT_STATE = 4102,
    MX_PORTATTR2_PORT_SERVICE_TYPE = 4103,
    MX_PORTATTR2_ACTIVE_FC4_TYPES = 4104,
    MX_PORTATTR2_NUM_DISCOVERED_PORTS = 4105,
    MX_PORTATTR2_FABRIC_NAME = 4106
};

// Port statistics (MX_GetPortStatistics): 64-bit counters.
enum {
    MX_PORTSTAT_EXCHANGE_COUNT = 1026,
    MX_PORTSTAT_RESPONDER_EXCHANGE_COUNT = 1027,
    MX_PORTSTAT_TX_SEQ_COUNT = 1028,
    MX_PORTSTAT_RX_SEQ_COUNT = 1029,
    MX_PORTSTAT_TX_FRAME_COUNT = 1030,
    MX_PORTSTAT_RX_FRAME_COUNT = 1031,
    MX_PORTSTAT_TX_WORD_COUNT = 1032,
    MX_PORTSTAT_RX_WORD_COUNT = 1033,
    MX_PORTSTAT_TX_KB_COUNT = 1034,
    MX_PORTSTAT_RX_KB_COUNT = 1035,
    MX_PORTSTAT_LIP_COUNT = 1036,
    MX_PORTSTAT_NOS_COUNT = 1037,
    MX_PORTSTAT_ERROR_FRAME_COUNT = 1038,
    MX_PORTSTAT_DUMPED_FRAME_COUNT = 1039,
    MX_PORTSTAT_LINK_FAILURE_COUNT = 1040,
    MX_PORTSTAT_LOSS_OF_SYNC_COUNT = 1041,
    MX_PORTSTAT_LOSS_OF_SIGNAL_COUNT = 1042,
    MX_PORTSTAT_PRIM_SEQ_PROT_ERR_COUNT = 1043,
    MX_PORTSTAT_INVALID_TX_WORD_COUNT = 1044,
    MX_PORTSTAT_INVALID_RX_FRAME_CRC_COUNT = 1045,
    MX_PORTSTAT_LINK_TRANSITION_COUNT = 1046,
    MX_PORTSTAT_ACTIVE_RPI_COUNT = 1047,
    MX_PORTSTAT_ACTIVE_XRI_COUNT = 1048,
    MX_PORTSTAT_RX_PORT_BUSY_COUNT = 1049,
    MX_PORTSTAT_RX_FABRIC_BUSY_COUNT = 1056,
    MX_PORTSTAT_PRIMARY_SEQUENCE_TIMEOUT = 1057,
    MX_PORTSTAT_ELASTIC_BUFFER_OVERRUN = 1058,
    MX_PORTSTAT_ARBITRATION_TIMEOUT = 1059,
    MX_PORTSTAT_MDI_PLL_EVENTS = 1060,
    MX_PORTSTAT_EMI_EVENTS = 1062,
    MX_PORTSTAT_PHY_FRAMES = 1063
};

// Port statistics of the second statistics space (MX_GetPortStatistics2).
enum {
    MX_PORTSTAT2_EXCHANGE_COUNT = 2,
    MX_PORTSTAT2_RESPONDER_EXCHANGE_COUNT = 3,
    MX_PORTSTAT2_TX_SEQ_COUNT = 4,
    MX_PORTSTAT2_RX_SEQ_COUNT = 5,
    MX_PORTSTAT2_TX_FRAME_COUNT = 6,
    MX_PORTSTAT2_RX_FRAME_COUNT = 7,
    MX_PORTSTAT2_TX_WORD_COUNT = 8,
    MX_PORTSTAT2_RX_WORD_COUNT = 9,
    MX_PORTSTAT2_TX_KB_COUNT = 10,
    MX_PORTSTAT2_RX_KB_COUNT = 11,
    MX_PORTSTAT2_LIP_COUNT = 12,
    MX_PORTSTAT2_NOS_COUNT = 13,
    MX_PORTSTAT2_ERROR_FRAME_COUNT = 14,
    MX_PORTSTAT2_DUMPED_FRAME_COUNT = 15,
    MX_PORTSTAT2_LINK_FAILURE_COUNT = 16,
    MX_PORTSTAT2_LOSS_OF_SYNC_COUNT = 17,
    MX_PORTSTAT2_LOSS_OF_SIGNAL_COUNT = 18,
    MX_PORTSTAT2_PRIM_SEQ_PROT_ERR_COUNT = 19,
    MX_PORTSTAT2_INVALID_TX_WORD_COUNT = 20,
    MX_PORTSTAT2_INVALID_RX_FRAME_CRC_COUNT = 21,
    MX_PORTSTAT2_LINK_TRANSITION_COUNT = 22,
    MX_PORTSTAT2_ACTIVE_RPI_COUNT = 23,
    MX_PORTSTAT2_ACTIVE_XRI_COUNT = 24,
    MX_PORTSTAT2_RX_PORT_BUSY_COUNT = 25,
    MX_PORTSTAT2_RX_FABRIC_BUSY_COUNT = 26,
    MX_PORTSTAT2_PRIMARY_SEQUENCE_TIMEOUT = 27,
    MX_PORTSTAT2_ELASTIC_BUFFER_OVERRUN = 28,
    MX_PORTSTAT2_ARBITRATION_TIMEOUT = 29
};

// Server attributes (MX_GetServerAttributes).
enum {
    MX_SERVERATTR_HOST_NAME = 257,
    MX_SERVERATTR_FW_RESOURCE_PATH = 258,
    MX_SERVERATTR_DR_RESOURCE_PATH = 259,
    MX_SERVERATTR_SERVER_VERSION = 260,
    MX_SERVERATTR_DRIVER_CAPABILITIES = 262,
    MX_SERVERATTR_HOST_OS_VERSION = 264,
    MX_SERVERATTR_VM_SUPPORT = 265        // first byte 1 or 2: virtual machines are reported
};

// Function type of a PCI function (adapter attribute 556, port attribute 800).
enum {
    MX_FT_FC = 0,
    MX_FT_ISCSI = 1,
    MX_FT_FCOE = 2,
    MX_FT_NIC = 3,
    MX_FT_FC2 = 4,      // FC, as newer adapters report it
    MX_FT_ROCE = 6      // NIC+RoCE
};

// Adapter features (MX_GetHBAFeature) the information reports ask.
#define MX_FEATURE_10GBASET_PHY 426u       // the port has a 10GBASE-T PHY (PHY counters, link auto-negotiation)
#define MX_FEATURE_PROFILE_MGMT 436u       // profile management (also gates the VEPA State report)
#define MX_FEATURE_SUPPORTED 1u            // feature value: supported
#define MX_FEATURE_NOT_REPORTED 255u       // feature value: not reported

// Driver types (MX_GetDriverType).
#define MX_DRIVER_TYPE_TARGET_MODE 9u      // the SCSI target-mode driver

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
// Driver type of the port's driver (MX_DRIVER_TYPE_...).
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

// ---- targets and LUNs of an FC port -------------------------------------------------------
// Statuses of the SCSI side.
enum {
    MX_ERR_NO_SUCH_TARGET = 184,          // the port reaches no target of that WWPN
    MX_ERR_NO_SUCH_LUN = 185,             // the target has no LUN of that number
    MX_ERR_SCSI_CHECK_CONDITION = 187     // the target answered CHECK CONDITION; the sense buffer is filled
};

// An 8-byte FCP LUN (SAM LUN structure) or any other 8-byte SCSI name passed by value.
typedef struct MX_FCP_LUN {
    uint8_t lun[8];
} MX_FCP_LUN;

// FC ID and SCSI numbers that carry no value.
#define MX_FCID_UNUSED 0xFFFFFFFFu          // mapping entry not in use
#define MX_FCID_NOT_AVAILABLE 0xFFFFFFFEu
#define MX_SCSI_NOT_AVAILABLE 0xFFFFFFFFu   // bus or target number

// One entry of the FCP target mapping: a LUN the operating system maps, with its target.
// Text fields are terminated when shorter than their field.
typedef struct MX_FCP_TARGET_ENTRY {
    char osDeviceName[256];
    uint32_t scsiBus;         // MX_SCSI_NOT_AVAILABLE when not known
    uint32_t scsiTarget;      // MX_SCSI_NOT_AVAILABLE when not known
    uint32_t scsiOsLun;
    uint32_t reserved0;
    uint32_t fcId;            // MX_FCID_UNUSED, MX_FCID_NOT_AVAILABLE
    uint8_t nodeWWN[8];       // all 0xFF when not available
    uint8_t portWWN[8];       // the target's WWPN
    uint32_t reserved1;
    uint8_t fcpLun[8];
} MX_FCP_TARGET_ENTRY;

// Mapping list: a header of MX_TARGET_LIST_HEADER bytes whose first word is the entry
// count (the room on entry, the number of entries on return), then the entries.
#define MX_TARGET_LIST_HEADER 8u
// The OS mapping of the port's targets, one entry per mapped LUN. MX_ERR_BUFFER_TOO_SMALL:
// the count word now holds the number needed.
MX_STATUS MX_GetFcpTargetMapping(MX_WWN proxy, MX_WWN address, void* mapping);

// SCSI pass-through to a target (or one of its LUNs) the port reaches. Replies are SCSI
// data as the target sends it, multi-byte numbers big-endian:
//   REPORT LUNS   list length in bytes (4), 4 reserved bytes, 8-byte LUN entries; as much
//                 as `size` holds, the list length always the whole list's
//   INQUIRY       standard inquiry data (peripheral device type in the low 5 bits of byte 0,
//                 vendor at 8-15, product at 16-31, revision at 32-35), up to `size` bytes
//   READ CAPACITY last logical block address (4), block size (4); when the address does not
//                 fit in 32 bits the first four bytes are all 0xFF and bytes 8-15 hold the
//                 64-bit address (at least 16 bytes of room are needed for it)
// MX_ERR_SCSI_CHECK_CONDITION: the target refused the command; the sense buffer holds
// fixed-format sense data (sense key in byte 2, additional sense code in byte 12, its
// qualifier in byte 13), as much as `senseSize` holds.
MX_STATUS MX_ScsiReportLUNs(MX_WWN proxy, MX_WWN address, MX_WWN target, void* buffer, uint32_t size, void* sense,
                            uint32_t senseSize);
MX_STATUS MX_ScsiInquiry(MX_WWN proxy, MX_WWN address, MX_WWN target, MX_FCP_LUN lun, void* buffer, uint32_t size,
                         void* sense, uint32_t senseSize);
MX_STATUS MX_ScsiReadCapacity(MX_WWN proxy, MX_WWN address, MX_WWN target, MX_FCP_LUN lun, void* buffer,
                              uint32_t size, void* sense, uint32_t senseSize);

// LUN attributes: an attribute block read with MX_GetAttributeValue. MX_ERR_NOT_SUPPORTED
// when the driver keeps no attributes for the target's LUNs (ask the LUN itself then).
#define MX_LUN_ATTR_BLOCK_SIZE 4096u
enum {
    MX_LUNATTR_INQUIRY = 1537,            // standard inquiry data, as MX_ScsiInquiry gives it
    MX_LUNATTR_CAPACITY = 1538,           // capacity data, as MX_ScsiReadCapacity gives it
    MX_LUNATTR_OS_DEVICE_NAME = 1539,     // text
    MX_LUNATTR_BLOCK_SIZE = 1540,         // 32-bit number
    MX_LUNATTR_LAST_LBA = 1541            // 64-bit number
};
MX_STATUS MX_GetLunAttributes(MX_WWN proxy, MX_WWN address, MX_WWN target, MX_FCP_LUN lun, void* buffer,
                              uint32_t* size);

// The LUNs of a target with their masking state. Mask byte bits: a LUN is seen when it is
// unmasked at one level at least.
#define MX_UNMASK_HBA 0x4u                // unmasked at adapter level
#define MX_UNMASK_TARGET 0x2u             // unmasked at target level
#define MX_UNMASK_LUN 0x1u                // unmasked at LUN level
#define MX_LUN_PRESENT 0x1u               // status byte: the driver has discovered the LUN
// Sources of masking state: the driver (in effect now) or the configuration (kept
// across reboots, in effect after the next one).
#define MX_SOURCE_DRIVER 0u
#define MX_SOURCE_CONFIG 1u
typedef struct MX_LUN_LIST_ENTRY {
    uint8_t fcpLun[8];
    uint16_t osLun;
    uint8_t status;           // MX_LUN_PRESENT
    uint8_t mask;             // MX_UNMASK_...
} MX_LUN_LIST_ENTRY;
// LUN list: a header of MX_LUN_LIST_HEADER bytes (entry count, then flags: the adapter
// and target level bits of the mask byte in effect for the target), then the entries.
// Every LUN the target has is listed; from the driver, those not discovered lack
// MX_LUN_PRESENT. MX_ERR_BUFFER_TOO_SMALL: the count word holds the number needed.
#define MX_LUN_LIST_HEADER 8u
MX_STATUS MX_GetLunList(MX_WWN proxy, MX_WWN address, MX_WWN target, uint32_t source, void* list);
// The driver discovers the target's LUNs again.
MX_STATUS MX_RescanLuns(MX_WWN proxy, MX_WWN address, MX_WWN target);

// ---- the host as a whole: versions, nodes, SAN report ------------------------------------
// Versions of the suite's pieces on the host (MX_GetAllVersions), 512 bytes: NUL-terminated
// texts of 64 bytes each; "Not Available" for a piece the host lacks.
#define MX_VERSION_TEXT 64u
#define MX_VERSION_NOT_AVAILABLE "Not Available"
typedef struct MX_VERSIONS {
    char commandLine[MX_VERSION_TEXT];   // the command-line program
    char library[MX_VERSION_TEXT];       // this management library
    char discovery[MX_VERSION_TEXT];     // the discovery service (the host's agent)
    char adapterAccess[MX_VERSION_TEXT]; // the low-level adapter access library
    char propertyTree[MX_VERSION_TEXT];  // the property-tree library
    uint8_t reserved[192];
} MX_VERSIONS;
MX_STATUS MX_GetAllVersions(MX_WWN proxy, MX_VERSIONS* versions);

// The nodes (targets) a port sees (MX_GetAllNodeInfo): a list of MX_BINDING_ENTRY records
// (mx_config.h) after a header of MX_BINDING_LIST_HEADER bytes whose first word is the
// count (room on entry, number on return; MX_ERR_LIST_TOO_SMALL: the number needed). In
// this list an entry's status word holds the node's flags, and for a bound node its
// bindType holds how the binding names it (MX_NODE_BOUND_BY_...).
#define MX_NODE_BOUND 0x10u
#define MX_NODE_UNMAPPED 0x8u
#define MX_NODE_LINK_DOWN 0x4u
#define MX_NODE_READY 0x2u
#define MX_NODE_EXISTS 0x1u
#define MX_NODE_BOUND_BY_DID 0u
#define MX_NODE_BOUND_BY_WWNN 1u
#define MX_NODE_BOUND_BY_WWPN 2u
MX_STATUS MX_GetAllNodeInfo(MX_WWN proxy, MX_WWN address, void* list);

// Writes a report of this host's SAN (adapters, ports, targets, LUNs) to standard
// output: format MX_SAN_REPORT_CSV or MX_SAN_REPORT_XML. `reserved` must be 0.
#define MX_SAN_REPORT_CSV 0u
#define MX_SAN_REPORT_XML 1u
MX_STATUS MX_GenerateSANReport(uint32_t reserved, uint32_t format);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(MX_COMSTAR_PORT_STATS) == 384);
static_assert(sizeof(MX_VERSIONS) == 512);
static_assert(offsetof(MX_VERSIONS, library) == 64 && offsetof(MX_VERSIONS, discovery) == 128);
static_assert(offsetof(MX_VERSIONS, adapterAccess) == 192 && offsetof(MX_VERSIONS, propertyTree) == 256);
static_assert(sizeof(MX_FCP_LUN) == 8);
static_assert(sizeof(MX_FCP_TARGET_ENTRY) == 304);
static_assert(offsetof(MX_FCP_TARGET_ENTRY, scsiBus) == 256 && offsetof(MX_FCP_TARGET_ENTRY, scsiTarget) == 260);
static_assert(offsetof(MX_FCP_TARGET_ENTRY, scsiOsLun) == 264 && offsetof(MX_FCP_TARGET_ENTRY, fcId) == 272);
static_assert(offsetof(MX_FCP_TARGET_ENTRY, nodeWWN) == 276 && offsetof(MX_FCP_TARGET_ENTRY, portWWN) == 284);
static_assert(offsetof(MX_FCP_TARGET_ENTRY, fcpLun) == 296);
static_assert(sizeof(MX_LUN_LIST_ENTRY) == 12);
static_assert(offsetof(MX_LUN_LIST_ENTRY, osLun) == 8 && offsetof(MX_LUN_LIST_ENTRY, status) == 10);
static_assert(offsetof(MX_LUN_LIST_ENTRY, mask) == 11);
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
