// The checks and steps of the port configuration commands that ask the library: the
// profile and personality lists, the profile questions, the speed check of FCoE and
// NIC+RoCE ports, and the bandwidth seeding of new multichannel ports.
#include "portcfg/portcfg.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace kestro::portcfg {

// Reads a 32-bit word `offset` bytes into the list buffer, or 0 when there is no buffer; memcpy
// lets the offset be unaligned. The const_cast lets this const method reach buffer() through a
// non-const pointer.
int32_t ProfileList::headerWord(size_t offset) const
{
    int32_t v = 0;
    if (const void* b = const_cast<ProfileList*>(this)->buffer())
        std::memcpy(&v, static_cast<const uint8_t*>(b) + offset, sizeof v);
    return v;
}

ListRead readProfiles(const MX_WWN& proxy, const MX_WWN& adapter, ProfileList& list)
{
    return readGrowingList(list, kProfileListRoom,
                           [&](auto& l) { return MX_ListProfiles(proxy, adapter, l.buffer()); });
}

// The word at byte offset 4 of the buffer, or 0 without a buffer; configuredIndex reads offset 8
// the same way.
uint32_t PersonalityList::activeIndex() const
{
    uint32_t v = 0;
    if (const void* b = const_cast<PersonalityList*>(this)->buffer())
        std::memcpy(&v, static_cast<const uint8_t*>(b) + 4, sizeof v);
    return v;
}

uint32_t PersonalityList::configuredIndex() const
{
    uint32_t v = 0;
    if (const void* b = const_cast<PersonalityList*>(this)->buffer())
        std::memcpy(&v, static_cast<const uint8_t*>(b) + 8, sizeof v);
    return v;
}

ListRead readPersonalities(const MX_WWN& proxy, const MX_WWN& adapter, PersonalityList& list)
{
    return readGrowingList(list, kPersonalityListRoom,
                           [&](auto& l) { return MX_GetAdapterPersonalityInfo(proxy, adapter, l.buffer()); });
}

namespace {

// The entry of the profile `id`, when the list can be read and has it.
template <typename Test>
int profileHas(const MX_WWN& proxy, const MX_WWN& adapter, int32_t id, Test test)
{
    // Returns 1 only when the list reads, an entry's id equals `id` and `test` holds for that
    // entry. An unreadable list counts as 0, like a missing id, and each call reads the list
    // again.
    ProfileList list;
    if (!readProfiles(proxy, adapter, list).ok())
        return 0;
    for (uint32_t i = 0; i < list.count(); ++i)
        if (static_cast<int64_t>(list[i].id) == id && test(list[i]))
            return 1;
    return 0;
}

}  // namespace

}  // namespace kestro::portcfg

using namespace kestro;
using namespace kestro::portcfg;

int KESTRO_PM_isValidRocePid(const MX_WWN& proxy, const MX_WWN& adapter, int32_t id)
{
    return profileHas(proxy, adapter, id, [](const MX_PROFILE_ENTRY& e) { return (e.flags & MX_PROFILE_ROCE) != 0; });
}

int KESTRO_PM_isValidNicOnlyPid(const MX_WWN& proxy, const MX_WWN& adapter, int32_t id)
{
    return profileHas(proxy, adapter, id,
                      [](const MX_PROFILE_ENTRY& e) { return (e.flags & MX_PROFILE_NIC_ONLY) != 0; });
}

int KESTRO_PM_isNedPid(const MX_WWN& proxy, const MX_WWN& adapter, int32_t id)
{
    return profileHas(proxy, adapter, id, [](const MX_PROFILE_ENTRY& e) {
        // The description is compared without regard to case and read no further than the field's
        // size when it has no terminator.
        return strcasecmp(fieldText(e.description, sizeof e.description).c_str(), "NIC - ETS Disabled") == 0;
    });
}

// Covers each port of the reboot set that has an FCoE or NIC+RoCE function, reading that port's
// configured speed from the active set. Returns 4 below 10Gb, 186 for a null record, and the
// library status when attributes can't be read. Ports that are not active, have None as their
// active f0 or have no speed attribute pass.
MX_STATUS KESTRO_SAPC_ValidateProtocols(const MX_WWN& proxy, const MX_ADAPTER_PORT_CONFIG* record)
{
    if (!record)
        return 186;
    const MX_PORTCFG_SET& next = record->reboot;
    const MX_PORTCFG_SET& active = record->active;
    for (uint32_t p = 0; p < portCountOf(next); ++p) {
        const MX_PORTCFG_PORT& port = next.ports[p];
        bool fcoeOrRoce = false;
        for (uint32_t f = 0; f < functionCountOf(port) && !fcoeOrRoce; ++f)
            fcoeOrRoce = port.functions[f].protocol == MX_PROTO_FCOE || port.functions[f].protocol == MX_PROTO_ROCE;
        if (!fcoeOrRoce)
            continue;
        // The block is allocated before the active port is checked, so an allocation failure
        // returns even for a port that would be skipped.
        AttrBlock block(kPortAttributes);
        if (!block) {
            std::printf("\nERROR: KESTRO_SAPC_ValidateProtocols: Unable to allocate buffer\n");
            return MX_ERR_NO_MEMORY;
        }
        if (p >= portCountOf(active) || functionCountOf(active.ports[p]) == 0 ||
            active.ports[p].functions[0].protocol == MX_PROTO_NONE)
            continue;
        // The attributes of the first active function of the port that answers.
        const MX_PORTCFG_PORT& running = active.ports[p];
        MX_STATUS status = MX_ERR_NO_SUCH_ADAPTER;
        // The loop keeps the status of the last function tried, so a port whose functions all fail
        // returns that one's status.
        for (uint32_t f = 0; f < functionCountOf(running); ++f) {
            if (running.functions[f].protocol == MX_PROTO_NONE)
                continue;
            Port fn(proxy, running.functions[f].address);
            status = fn.fill(block);
            if (status == MX_OK)
                break;
        }
        if (status != MX_OK) {
            std::printf("\nERROR: KESTRO_SAPC_ValidateProtocols: Failed to retrieve port attributes\n");
            return status;
        }
        AttrValue speed = block.get(MX_PORTATTR_CONFIGURED_PORT_SPEED);
        if (!speed.present())
            continue;
        std::string text = speed.text();
        // Fails only when no piece reaches 10Gb and the text names "1Gb" or "Mb": "1Gb" and
        // "100Mb" fail, while "10Gb" and text with neither, such as "Auto", pass.
        if (!isFcoeRoceSupported(text.c_str(), text.size()) &&
            (text.find("1Gb") != std::string::npos || text.find("Mb") != std::string::npos)) {
            std::printf("\nERROR: KESTRO_SAPC_ValidateProtocols: The FCoE and NIC+RoCE protocols cannot be");
            std::printf("\n       specified for ports configured to run at less than 10Gb/s.\n");
            return 4;
        }
    }
    return MX_OK;
}

// Acts only on NPar, UMC and SIMode reboot sets. Each channel of each active port gets even
// minimum shares of 100 and a maximum of 100, and each port is written back before the next is
// read. A port without the bandwidth flag returns 2, with earlier ports already written.
MX_STATUS KESTRO_SAPC_InitializeMultiChannelSettings(const MX_WWN& proxy, const MX_ADAPTER_PORT_CONFIG& record)
{
    uint32_t type = setType(record.reboot);
    if (type != MX_MC_NPAR && type != MX_MC_UMC && type != MX_MC_SIMODE)
        return MX_OK;
    for (uint32_t p = 0; p < portCountOf(record.active); ++p) {
        const MX_PORTCFG_PORT& port = record.active.ports[p];
        MX_WWN address = functionCountOf(port) > 0 ? port.functions[0].address : MX_WWN{};
        MX_CHANNEL_MGMT_PORT_INFO info;
        std::memset(&info, 0, sizeof info);
        MX_STATUS status = MX_GetChannelMgmtPortInfo(proxy, address, &info);
        if (status != MX_OK)
            return status;
        if (!(info.flags & MX_CMPORT_BANDWIDTH))
            return 2;
        uint32_t n = info.channelCount < 16 ? info.channelCount : 16;
        if (n == 0)
            continue;
        // Shares of 100 as even as they go: the first 100 mod n channels one more.
        for (uint32_t i = 0; i < n; ++i) {
            // With 3 channels, 100/3 is 33 and 100%3 is 1, so channel 0 gets 34 and the others 33,
            // summing to 100; 16 channels give four of 7 and twelve of 6.
            info.channels[i].minBandwidth = 100 / n + (i < 100 % n ? 1 : 0);
            info.channels[i].maxBandwidth = 100;
        }
        // The flags written back hold only the bandwidth bit.
        info.flags = MX_CMPORT_BANDWIDTH;
        status = MX_SetChannelMgmtPortInfo(proxy, address, &info);
        if (status != MX_OK)
            return status;
    }
    return MX_OK;
}
