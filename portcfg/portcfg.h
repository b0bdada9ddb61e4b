// What the port configuration and personality commands share: the checks of a new
// adapter port configuration (the SAPC family), the profile-list questions, the speed
// check, the multichannel bandwidth seeding, and the iSCSI profile warning.
#pragma once

#include "mgmt/call.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestro::portcfg {

// ---- reading the adapter's lists and records -----------------------------------------------

// The profile list: a 12-byte header (active ID, configured ID, count at offset 8), then
// the entries.
class ProfileList : public GrowingList<MX_PROFILE_ENTRY> {
public:
    ProfileList() : GrowingList<MX_PROFILE_ENTRY>(MX_PROFILE_LIST_HEADER, MX_PROFILE_LIST_COUNT_OFFSET) {}
    int32_t activeId() const { return headerWord(0); }
    int32_t configuredId() const { return headerWord(4); }

private:
    int32_t headerWord(size_t offset) const;
};
constexpr uint32_t kProfileListRoom = 32;
ListRead readProfiles(const MX_WWN& proxy, const MX_WWN& adapter, ProfileList& list);

// The personality list: a 16-byte header (count, active index, configured index), then
// names of 64 bytes.
struct PersonalityName {
    char text[MX_PERSONALITY_NAME];
};
class PersonalityList : public GrowingList<PersonalityName> {
public:
    PersonalityList() : GrowingList<PersonalityName>(MX_PERSONALITY_HEADER) {}
    uint32_t activeIndex() const;
    uint32_t configuredIndex() const;
};
constexpr uint32_t kPersonalityListRoom = 32;
ListRead readPersonalities(const MX_WWN& proxy, const MX_WWN& adapter, PersonalityList& list);

// A name or description of a fixed field, never read past the field.
std::string fieldText(const char* field, size_t size);

// Counts bounded by the record's room before they index it.
inline uint32_t portCountOf(const MX_PORTCFG_SET& set)
{
    return set.portCount < MX_PORTCFG_MAX_PORTS ? set.portCount : MX_PORTCFG_MAX_PORTS;
}
inline uint32_t functionCountOf(const MX_PORTCFG_PORT& port)
{
    return port.functionCount < MX_PORTCFG_MAX_FUNCTIONS ? port.functionCount : MX_PORTCFG_MAX_FUNCTIONS;
}
inline uint32_t adapterPortCount(const MX_ADAPTER_PORT_CONFIG& record)
{
    return record.portCount < MX_PORTCFG_MAX_PORTS ? record.portCount : MX_PORTCFG_MAX_PORTS;
}
inline uint32_t setType(const MX_PORTCFG_SET& set) { return set.ports[0].multichannelType; }
inline uint32_t ariCount(const MX_PORTCFG_SET& set) { return (set.flags >> MX_PCS_ARI_SHIFT) & MX_PCS_ARI_MASK; }
inline uint32_t ariMax(const MX_PORTCFG_SET& set) { return (set.flags >> MX_PCS_ARI_MAX_SHIFT) & MX_PCS_ARI_MASK; }

// Protocol names as typed and shown; MX_PROTO_... codes.
const char* protocolName(uint32_t protocol);
// The code of a protocol name (letter case aside), or -1.
int protocolFromName(const char* name);
// The display name of a multichannel type.
const char* mcTypeName(uint32_t type);

// A decimal number as C's atoi reads it, saturating instead of overflowing.
long readDecimal(const char* text);

// The three-line warning about the iSCSI profile this host does not support.
void printIscsiProfileWarning();
constexpr int32_t kUnsupportedIscsiProfile = 18;

}  // namespace kestro::portcfg

// ---- the shared checks, under their own names ------------------------------------------------

// Whether some speed of a speed text ("1Gb/10Gb") is 10Gb or more.
int isFcoeRoceSupported(const char* speedText, size_t length);

// Whether the profile `id` exists and is a RoCE (bit 31) resp. NIC-only (bit 30) profile,
// and whether it is the "NIC - ETS Disabled" profile. 0 also when the list cannot be read.
int KESTRO_PM_isValidRocePid(const MX_WWN& proxy, const MX_WWN& adapter, int32_t id);
int KESTRO_PM_isValidNicOnlyPid(const MX_WWN& proxy, const MX_WWN& adapter, int32_t id);
int KESTRO_PM_isNedPid(const MX_WWN& proxy, const MX_WWN& adapter, int32_t id);

// Parses one "pN=protocol,protocol,..." text into the new record's reboot set: 0, 1 (bad
// key, bad protocol name, empty list) or 4 (more protocols than the port has functions).
int KESTRO_SAPC_ParsePortOption(MX_ADAPTER_PORT_CONFIG& record, const char* text);

// The rules a new reboot set must meet; every broken rule is printed, in order, and the
// result is 4. On success the RoCE and NIC-only flags are written.
int KESTRO_SAPC_ValidateParams_v0(const MX_ADAPTER_PORT_CONFIG& record, bool& roce, bool& nicOnly,
                                  uint32_t osSriovFeature);
struct SapcV2Facts {
    bool nparCapable = false;
    uint32_t osSriovFeature = 0;
    bool nedProfile = false;            // the NIC - ETS Disabled profile is chosen
    bool sriovGiven = false;
    bool severalNicOnlyProfiles = false;
    bool severalRoceProfiles = false;
    bool sriovSettable = false;
};
int KESTRO_SAPC_ValidateParams_v2(const MX_ADAPTER_PORT_CONFIG& record, bool& roce, bool& nicOnly,
                                  const SapcV2Facts& facts);

// Refuses FCoE and NIC+RoCE on ports configured below 10Gb/s: 0, 4, or a library status.
MX_STATUS KESTRO_SAPC_ValidateProtocols(const MX_WWN& proxy, const MX_ADAPTER_PORT_CONFIG* record);
// Trims the functions above the NPar EP limit.
void KESTRO_SAPC_MaskEPFunctions(MX_ADAPTER_PORT_CONFIG& record);
// Seeds the bandwidth of the channels of newly multichannel ports.
MX_STATUS KESTRO_SAPC_InitializeMultiChannelSettings(const MX_WWN& proxy, const MX_ADAPTER_PORT_CONFIG& record);
// Whether the port the address names stays after the reboot (enabled 1) or is removed by
// the reboot configuration (enabled 0): features 448 and 449 and the adapter port
// configuration. The library's status.
MX_STATUS IsPortEnabled(const MX_WWN& proxy, const MX_WWN& adapter, uint32_t& enabled);
// Whether the new record re-enables a port the active configuration has removed.
void ValidatePortEnablement(const MX_ADAPTER_PORT_CONFIG& current, const MX_ADAPTER_PORT_CONFIG& next, bool& reEnabled);
