// The boot parameters, listed once. From this list come the parameter table at the end
// of the setbootparams usage text (which "help bootparams" prints), the texts of single
// parameters ("help bootparams <param>") and the parameter names setbootparams knows.
//
// Each row: X(identifier, single, text)
//   identifier  the parameter's number in the boot-parameter sets
//   single      1: "help bootparams <param>" prints the text on its own
//   text        the parameter's entry in the table; it begins with the parameter's name,
//               which setbootparams matches without regard to case
// Rows are in table (alphabetical) order; each set's own order is setbootparams's.
#pragma once

#define KESTRO_BOOT_ADAPTER_PARAMS(X) \
    X(2, 0, "AutoBootSectorEnable    X86     { 0, 1 }\n    0: Disable\n    1: Enable\n\n") \
    X(1, 1, "AutoScan                X86     { 0, 1, 2, 3 }\n    0: Disable\n    1: First Device\n    2: First LUN0 Device\n    3: First non-LUN0 Device\n\n") \
    X(3, 1, "BootTargetScan          EFI     { 0, 1, 2 }\n    0: None\n    1: NRVAM Targets\n    2: Discovered Targets\n\n") \
    X(4, 0, "DefaultAlpa             All     AL_PA of the adapter (0x prefix for hex)\n\n") \
    X(5, 1, "DevicePathSelection     EFI     { 0, 1 }\n    0: FC\n    1: SCSI\n\n") \
    X(6, 0, "EDD30Enable             X86     { 0, 1 }\n    0: Disable\n    1: Enable\n\n") \
    X(7, 0, "EnableAdapterBoot       All     { 0, 1 }\n    0: Disable\n    1: Enable\n\n") \
    X(8, 0, "EnableBootFromSAN       All     { 0, 1 }\n    0: Disable\n    1: Enable\n\n") \
    X(9, 0, "EnvVarEnable            X86     { 0, 1 }\n    0: Disable\n    1: Enable\n\n") \
    X(10, 1, "LinkSpeed               All     { 0, 1, 2, 4, 8 }\n    0: Auto\n    1: 1 Gbs\n    2: 2 Gbs\n    4: 4 Gbs\n    8: 8 Gbs\n\n") \
    X(11, 0, "MaxLunsPerTarget        EFI     Number of LUNs per target\n\n") \
    X(12, 1, "PlogiRetryTimer         All     { 0, 1, 2, 3 }\n    0: None\n    1: 50 ms\n    2: 100 ms\n    3: 200 ms\n\n") \
    X(13, 0, "ResetDelayTimer         EFI     Reset delay timer value\n\n") \
    X(14, 0, "SfsFlag                 OB      { 0, 1 }\n    0: Disable\n    1: Enable\n\n") \
    X(15, 0, "SpinupDelayEnable       X86     { 0, 1 }\n    0: Disable\n    1: Enable\n\n") \
    X(16, 0, "StartUnitCommandEnable  X86     { 0, 1 }\n    0: Disable\n    1: Enable\n\n") \
    X(17, 1, "Topology                All     { 0, 1, 2, 3 }\n    0: Auto, Loop First\n    1: Auto, PTP First\n    2: Loop\n    3: PTP\n\n")

#define KESTRO_BOOT_DEVICE_PARAMS(X) \
    X(18, 0, "D_ID                    All     D_ID of the boot target (0x prefix for hex)\n") \
    X(19, 0, "Lun                     All     LUN of the boot target (X86: 0 - 255, EFI: 0 - 65535)\n") \
    X(21, 0, "TargetId                OB      SCSI target ID of the boot target\n") \
    X(20, 0, "TargetWwpn              All     WWPN of the boot target (xx:xx:xx:xx:xx:xx:xx:xx)\n")

// The table's headings, around the rows.
#define KESTRO_BOOT_PARAMS_HEAD "Param                   Type    Values\n-----                   ----    ------\n"
#define KESTRO_BOOT_PARAM_TEXT(identifier, single, text) text
