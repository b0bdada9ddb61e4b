// enablebootcode (and setbootbios): switches the boot code of an FC or FCoE port, or
// network boot of a NIC port, on or off.
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/text.h"
#include "mgmt/call.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kestro;

namespace {

// A refusal of the argument's shape: a usage error.
constexpr int32_t kUsageError = -1;

// Prints the method exactly as typed, not lowered, and gives the usage status -1 that the argument
// refusals in the handler return.
int32_t invalidMethod(const char* method)
{
    std::printf("\nERROR: KESTRO_EnableBootCode: Invalid Network Boot Method <%s>\n", method);
    return kUsageError;
}

int32_t invalidArgumentCount()
{
    std::printf("\nERROR: KESTRO_EnableBootCode: Invalid number of arguments\n");
    return kUsageError;
}

}  // namespace

// Takes the port, a one-letter control word and an optional boot method. The adapter's offered
// network-boot methods decide whether the boot code or network boot is switched. A null record
// returns 4, and a shape error returns -1 before the adapter is read.
KESTRO_HANDLER(KESTRO_SetBootBiosState)
{
    if (!record)
        return 4;
    if (record->argc < 2) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::printf("%s\n", HELP_ENABLE_BOOT_CODE);
        return -1;
    }
    const char* portText = record->argv[0];
    const char* flag = record->argv[1];
    char c = toLower(flag[0]);
    // Only a single letter e or d, in either case, passes: "enable" is refused because its second
    // character is not the terminator.
    if (flag[0] == '\0' || flag[1] != '\0' || (c != 'e' && c != 'd')) {
        std::printf("\nERROR: KESTRO_EnableBootCode: Invalid CtrlWord <%s>\n", flag);
        return -1;
    }
    bool enable = c == 'e';
    std::printf(enable ? "\nEnable boot code for %s\n\n" : "\nDisable boot code for %s\n\n", portText);
    const char* method = record->argc >= 3 ? record->argv[2] : nullptr;

    Port port(record->address);
    AttrBlock block(kHbaAttributes);
    if (!block) {
        std::printf("\nERROR: KESTRO_EnableBootCode: Unable to allocate buffer\n");
        return 1;
    }
    MX_STATUS status = port.read(block, {"\nERROR: KESTRO_EnableBootCode: Unable to determine adapter type\n"});
    if (status != MX_OK)
        return status;

    // Ports with network boot name the methods they offer; an empty list is none.
    AttrValue offered = block.get(MX_HBAATTR_NETWORK_BOOT_METHODS);
    std::string methods = offered.present() ? offered.text() : std::string();
    // With no offered methods only the boot code is switched: disabling takes no method, and
    // enabling accepts none or pxe in any case, which changes nothing in the call.
    if (methods.empty()) {
        if (!enable && method)
            return invalidArgumentCount();
        if (method && toLower(method) != "pxe")
            return invalidMethod(method);
        return port.call({"\nERROR: KESTRO_EnableBootCode: MX_SetBootBiosState call failed (%d)\n"},
                         [&](const MX_WWN& proxy, const MX_WWN& address) {
                             return MX_SetBootBiosState(proxy, address, enable ? 1 : 0);
                         });
    }

    if (!enable && method)
        return invalidArgumentCount();
    if (enable && !method) {
        std::printf("\nERROR: KESTRO_EnableBootCode: Boot method must be specified when enabling network boot\n");
        return kUsageError;
    }
    // For network boot pxe is always accepted, while ibft must also appear as "iBFT", in exactly
    // that case, in the adapter's list; a list such as "PXE,iBFT" lets it through.
    if (method) {
        std::string lower = toLower(method);
        if (lower != "pxe" && lower != "ibft")
            return invalidMethod(method);
        if (lower == "ibft" && methods.find("iBFT") == std::string::npos) {
            std::printf("\nERROR: KESTRO_EnableBootCode: Boot Method iBFT not supported on this adapter\n");
            return kUsageError;
        }
    }
    return port.call({"\nERROR: KESTRO_EnableBootCode: MX_SetNetbootParams call failed (%d)\n"},
                     [&](const MX_WWN& proxy, const MX_WWN& address) {
                         // The method goes to the library as typed, so "IBFT" keeps its case;
                         // disabling passes no method.
                         return MX_SetNetbootParams(proxy, address, enable ? 1 : 0, enable ? method : nullptr);
                     });
}
