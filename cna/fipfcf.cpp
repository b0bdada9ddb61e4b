// getfcfinfo: the FCFs an FCoE port has discovered, and the one it uses.
#include "cli/handlers.h"
#include "cna/fip.h"

#include <cstdio>
#include <cstring>

using namespace kestro;
using namespace kestro::cna;

namespace {

// Room for this many FCFs at first; a library asking for more than kMaxFcfs is not
// believed.
constexpr uint32_t kFcfRoom = 32;
constexpr uint32_t kMaxFcfs = 4096;

void printName(const char* label, const uint8_t* n)
{
    // Prints the eight bytes of a world-wide name as colon-separated hex.
    std::printf("%s%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X\n", label, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
}

void printMac(const uint8_t* m)
{
    std::printf("  MAC:                %02X:%02X:%02X:%02X:%02X:%02X\n", m[0], m[1], m[2], m[3], m[4], m[5]);
}

void printModes(uint32_t modes)
{
    // Both bits print "SPMA FPMA"; neither bit prints nothing.
    if (modes & MX_FIP_ADDR_MODE_SPMA)
        std::printf("SPMA ");
    if (modes & MX_FIP_ADDR_MODE_FPMA)
        std::printf("FPMA");
}

void printEntry(const MX_CNA_FCF_ENTRY& e)
{
    std::printf("  State:              %d\n", e.state);
    std::printf("  Priority:           %d\n", e.priority);
    printName("  Fabric Name:        ", e.fabricName);
    printName("  Switch Name:        ", e.switchName);
    printMac(e.mac);
    std::printf("  FC Map:             0x%02X%02X%02X\n", e.fcMap[0], e.fcMap[1], e.fcMap[2]);
    std::printf("  VLAN IDs:           ");
    // Bit j of byte i stands for VLAN 8*i+j; for example, byte 2 bit 3 prints 19.
    for (size_t i = 0; i < sizeof e.vlanBitmap; ++i)
        for (int j = 0; j < 8; ++j)
            if (e.vlanBitmap[i] & (1u << j))
                std::printf("%d ", static_cast<int>(8 * i + j));
    std::printf("\n");
    std::printf("  LKA Period:         %d\n\n", static_cast<int>(e.lkaPeriod));
}

void printEntry(const MX_FCF_ENTRY& e)
{
    std::printf("  State:              %d\n", e.state);
    std::printf("  Ctrl Flags:         0x%04X\n", e.ctrlFlags);
    std::printf("  Priority:           %d\n", e.priority);
    printName("  Fabric Name:        ", e.fabricName);
    printName("  Switch Name:        ", e.switchName);
    printMac(e.mac);
    // Only the low 24 bits are shown, padded to six hex digits.
    std::printf("  FC Map:             0x%06X\n", e.fcMap & 0xFFFFFFu);
    // The VLAN ID is printed in hex with no 0x prefix, unlike the decimal IDs in the converged
    // form.
    std::printf("  VLAN ID:            %X\n", e.vlanId);
    std::printf("  LKA Period:         %d\n", static_cast<int>(e.lkaPeriod));
    std::printf("  Supp. Addr. Modes:  ");
    printModes(e.addressModes);
    std::printf("\n");
}

template <class Entry, class Fetch>
MX_STATUS showFcfs(Port& port, bool converged, Fetch&& fetch)
{
    GrowingList<Entry> list(MX_FCF_LIST_HEADER);
    ListRead read = readGrowingList(
        list, kFcfRoom, [&](GrowingList<Entry>& l) { return fetch(port.proxy(), port.address(), l.buffer()); },
        kMaxFcfs);
    if (read.allocFailed) {
        std::printf("\nNot enough memory available to allocate FCF info list\n");
        return 1;
    }
    MX_STATUS status = read.status;
    // An unavailable FIP service shows only the library's text, and an unsupported host shows only
    // the local message. For other errors on a converged port, the no-such-adapter text is
    // suppressed and only the generic line appears.
    if (status == MX_ERR_FIP_UNAVAILABLE) {
        displayRMerror(status);
    } else if (status == MX_ERR_NOT_SUPPORTED) {
        std::printf("\nERROR: FCF info not supported by host.\n");
    } else if (status != MX_OK) {
        if (!converged || status != MX_ERR_NO_SUCH_ADAPTER)
            displayRMerror(status);
        std::printf("\nUnable to get FCF Information\n");
    }
    if (status != MX_OK)
        return status;
    uint32_t active = 0;
    // The active count is the second 32-bit word of the list header; memcpy reads it without
    // assuming the buffer is aligned for uint32_t.
    std::memcpy(&active, static_cast<const uint8_t*>(list.buffer()) + sizeof(uint32_t), sizeof active);
    // The printed total comes from reported(), while the loop walks count() entries.
    std::printf("\nNumber of FCFs: %d\n", static_cast<int>(list.reported()));
    std::printf("Active FCFs:    %d\n", static_cast<int>(active));
    for (uint32_t i = 0; i < list.count(); ++i) {
        std::printf("Entry %d:\n", static_cast<int>(i));
        printEntry(list[i]);
    }
    return MX_OK;
}

}  // namespace

KESTRO_HANDLER(KESTRO_GetFcfInfo)
{
    if (!record)
        return 4;
    Port port(record->address);
    bool converged = false;
    MX_STATUS status = MX_OK;
    // When fipKind returns false it has already decided the outcome, and its status is returned
    // unchanged.
    if (!fipKind(port, converged, status))
        return status;
    // Converged ports use the CNA FCoE list and entry layout; other ports use the generic FCF
    // list.
    if (converged)
        return showFcfs<MX_CNA_FCF_ENTRY>(port, true, MX_CNA_FCOE_GetFcfList);
    return showFcfs<MX_FCF_ENTRY>(port, false, MX_GetFcfList);
}
