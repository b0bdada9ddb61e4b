// setinitiatorproperties, getinitiatorproperties, setiscsiboot, exportiscsi and
// importiscsi: the iSCSI initiator's own name, alias and default login settings, and the
// port's iSCSI boot.
#include "cli/handlers.h"
#include "iscsi/common.h"
#include "iscsi/initiatorkit.h"
#include "mgmt/call.h"
#include "mgmt/mx_info.h"
#include "mgmt/mx_portcfg.h"

#include <cstdio>
#include <cstring>

using namespace kestro;
using namespace kestro::iscsi;

namespace {

// Replaces `field` by `value` when they differ; whether it did.
bool replaceText(char (&field)[MX_ISCSI_NAME_SIZE], const char* value)
{
    // fieldText terminates the field at its last byte first. At most size-1 characters are
    // compared, because snprintf can store no more than that.
    if (std::strncmp(fieldText(field), value, sizeof field - 1) == 0)
        return false;
    std::snprintf(field, sizeof field, "%s", value);
    return true;
}

}  // namespace

// setinitiatorproperties <address> [initiator_name=...] [initiator_alias=...] [options]
KESTRO_HANDLER(KESTRO_SetInitiatorProps)
{
    MX_WWN address;
    // Any nonzero prologue result is returned unchanged as the handler's result.
    if (int status = prologue(record, validate_SetInitiatorProperties, address))
        return status;
    Port port(address);
    // The current properties are read first, so everything the arguments do not name is sent back
    // unchanged by the set call.
    MX_ISCSI_INITIATOR_PROPS props{};
    MX_STATUS status = port.call({"\nERROR: KESTRO_SetInitiatorProperties: MX_iSCSI_GetInitiatorProperties() Failed.\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& addr) {
                                     return MX_iSCSI_GetInitiatorProperties(proxy, addr, &props, nullptr);
                                 });
    if (status != MX_OK)
        return status;

    bool changed = false;
    char text[256];
    uint8_t at = 0;
    // 0 means the option was found and read, OPTION_NOT_FOUND means it is absent, and any other
    // result is a badly formatted value.
    int found = getInitOptionValue(record->argc, record->argv, INIT_PROPS_NAME, text, &at);
    if (found == 0) {
        // replaceText comes before "|| changed" so it runs even when an earlier field already
        // changed.
        changed = replaceText(props.name, text) || changed;
    } else if (found != OPTION_NOT_FOUND) {
        std::printf("\nInvalid format for InitiatorName.\n");
        std::printf("\nInitiatorName IQN Format: iqn.yyyy-mm.naming authority:unique name[optional] \n");
        std::printf("\n-- Use --\n");
        return 1;
    }
    // Only a result of 0 is used; any other result leaves the alias as read.
    if (getInitOptionValue(record->argc, record->argv, INIT_PROPS_ALIAS, text, &at) == 0)
        changed = replaceText(props.alias, text) || changed;

    OptionEdits edits;
    // The options are read over props' own records, so the pointers in edits point into props,
    // which is what the set call sends.
    if (!readLoginAndAuth(record, props.loginOptions, props.auth, edits, "\nERROR: Invalid format for Login options.\n",
                          "\nERROR: Invalid format for Authentication options.\n"))
        return 1;
    // The set call is made only when a name, alias, login or authentication value actually
    // differs.
    if (!changed && !edits.any()) {
        std::printf("\n\nNo changes made. The desired values are already set.\n");
        return 0;
    }
    status = port.call({"\nERROR: KESTRO_SetInitiatorProperties: MX_iSCSI_SetInitiatorProperties() Failed.\n"},
                       [&](const MX_WWN& proxy, const MX_WWN& addr) {
                           return MX_iSCSI_SetInitiatorProperties(proxy, addr, &props);
                       });
    // A failed set gives 1, whereas a failed get returns the library status itself.
    return status == MX_OK ? 0 : 1;
}

KESTRO_HANDLER(KESTRO_GetInitiatorProps)
{
    MX_WWN address;
    if (int status = prologue(record, validate_GetInitiatorProperties, address))
        return status;
    Port port(address);
    MX_ISCSI_INITIATOR_PROPS props{};
    MX_ISCSI_DEFAULT_LOGIN_OPTIONS defaults{};
    MX_STATUS status = port.call({"\nERROR: KESTRO_GetInitiatorProps: MX_iSCSI_GetInitiatorProperties() Failed.\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& addr) {
                                     // Passing &defaults also fetches the default login options
                                     // printed below.
                                     return MX_iSCSI_GetInitiatorProperties(proxy, addr, &props, &defaults);
                                 });
    if (status != MX_OK)
        return status;

    const MX_ISCSI_LOGIN_OPTIONS& login = props.loginOptions;
    std::printf("\nInitiator login options for %s:\n\n", record->argv[0]);
    std::printf("Initiator iSCSI Name:   %s\n", fieldText(props.name));
    std::printf("Initiator Alias:        %s\n", fieldText(props.alias));
    std::printf("ImmediateData:          %s\n", yesOrNo(login.immediateData));
    std::printf("HeaderDigest:           %s\n", crcOrNone(login.headerDigest));
    std::printf("DataDigest:             %s\n", crcOrNone(login.dataDigest));
    std::printf("AuthMethod:             %s\n", authMethodName(props.auth.method));
    const char* targetChapName = "Not Available";
    const char* initChapName = "Not Available";
    // The target CHAP name is shown for both CHAP methods, the initiator CHAP name only for mutual
    // CHAP; every other method shows "Not Available".
    if (props.auth.method == MX_ISCSI_AUTH_ONE_WAY_CHAP || props.auth.method == MX_ISCSI_AUTH_MUTUAL_CHAP)
        targetChapName = fieldText(props.auth.targetChapName);
    if (props.auth.method == MX_ISCSI_AUTH_MUTUAL_CHAP)
        initChapName = fieldText(props.auth.initiatorChapName);
    std::printf("TargetCHAPName:         %s\n", targetChapName);
    std::printf("InitCHAPName:           %s\n", initChapName);

    std::printf("\n");
    std::printf("Default Login Options:\n\n");
    std::printf("InitialR2T:                %s\n", yesOrNo(defaults.initialR2T));
    std::printf("ImmediateData:             %s\n", yesOrNo(defaults.immediateData));
    std::printf("HeaderDigest:              %s\n", crcOrNone(defaults.headerDigest));
    std::printf("DataDigest:                %s\n", crcOrNone(defaults.dataDigest));
    std::printf("MaxConnections:            %d\n", static_cast<int>(defaults.maxConnections));
    std::printf("MaxOutstandingR2T:         %d\n", static_cast<int>(defaults.maxOutstandingR2T));
    std::printf("FirstBurstLength:          ");
    // With InitialR2T Yes and ImmediateData No, no unsolicited data is sent, so FirstBurstLength
    // has no effect and is shown as N/A.
    if (defaults.initialR2T == 1 && defaults.immediateData == 0)
        std::printf("N/A\n");
    else
        std::printf("%d\n", static_cast<int>(defaults.firstBurstLength));
    std::printf("MaxBurstLength:            %d\n", static_cast<int>(defaults.maxBurstLength));
    std::printf("MaxRecvDataSegmentLength:  %d\n", static_cast<int>(defaults.maxRecvDataSegmentLength));
    std::printf("DefaultTime2Wait:          %d\n", defaults.defaultTime2Wait);
    std::printf("DefaultTime2Retain:        %d\n", defaults.defaultTime2Retain);
    std::printf("ErrorRecoveryLevel:        %d\n", defaults.errorRecoveryLevel);
    std::printf("DataPDUInOrder:            %d\n", defaults.dataPduInOrder);
    std::printf("DataSequenceInOrder:       %d\n", defaults.dataSequenceInOrder);
    std::printf("\n\n");
    return 0;
}

// setiscsiboot <address> 0|1
KESTRO_HANDLER(KESTRO_SetIscsiBoot)
{
    // Uses no prologue: the address comes from record->address, not from argument 0.
    if (!record)
        return 4;
    // A missing value becomes "", which fails the check below.
    const char* word = record->argc >= 2 ? record->argv[1] : "";
    // Only the first character decides, so "10" enables boot.
    if (word[0] != '0' && word[0] != '1') {
        std::printf("\nERROR: Bad value for SetiSCSIBoot!\n");
        std::printf("%s\n", record->row && record->row->helpText ? record->row->helpText : "");
        return 1;
    }
    uint32_t value = word[0] == '1' ? 1 : 0;
    Port port(record->address);
    MX_STATUS status = port.call({"\nERROR: Failed to set iSCSI boot."}, [&](const MX_WWN& proxy, const MX_WWN& addr) {
        // The attribute is written as the 4-byte uint32_t.
        return MX_SetAdapterAttribute(proxy, addr, MX_PORTATTR_ISCSI_BOOT, &value, sizeof value);
    });
    if (status == MX_OK)
        std::printf("iSCSI boot has been %s.\n", value ? "enabled" : "disabled");
    // The library status is returned as the handler result, both on success and on failure.
    return status;
}

KESTRO_HANDLER(KESTRO_ExportISCSI)
{
    (void)record;
    // Both export and import always return 2 without reading the record.
    std::printf("This command is not supported on this OS platform\n");
    return 2;
}

KESTRO_HANDLER(KESTRO_ImportISCSI)
{
    (void)record;
    std::printf("This command is not supported on this OS platform\n");
    return 2;
}
