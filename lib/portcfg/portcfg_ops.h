// Operations of the portcfg area: adapter port configuration, personalities and profiles,
// multichannel, port-level settings.
#pragma once

#include "lib/core/ops.h"

namespace mx::portcfg {

// Each operation returns 0 on success or an MX_ERR status; read operations take a const Model,
// while operations that change the adapter take a ModelEdit.
int getAdapterPortConfig(const Model& model, const json& in, json& out);
// Writes only the configuration for the next reboot; what runs now is left unchanged.
int setAdapterPortConfig(ModelEdit& model, const json& in, json& out);
int setAdapterPortConfigDefaults(ModelEdit& model, const json& in, json& out);
int setAriFuncs(ModelEdit& model, const json& in, json& out);
int listProfiles(const Model& model, const json& in, json& out);
int setPortProtocols(ModelEdit& model, const json& in, json& out);
int getAdapterPersonalityInfo(const Model& model, const json& in, json& out);
int changeAdapterPersonality(ModelEdit& model, const json& in, json& out);
int getChannelMgmtCNAInfo(const Model& model, const json& in, json& out);
int getChannelMgmtPortInfo(const Model& model, const json& in, json& out);
int setChannelMgmtPortInfo(ModelEdit& model, const json& in, json& out);
int getPortLinkReConfigInfo(const Model& model, const json& in, json& out);
int setChannelMgmtCNAInfo(ModelEdit& model, const json& in, json& out);
int setPhyPortSpeedSettings(ModelEdit& model, const json& in, json& out);
int setAdapterAttribute(ModelEdit& model, const json& in, json& out);
int setPortEnabled(ModelEdit& model, const json& in, json& out);
int getVirtualFunctionList(const Model& model, const json& in, json& out);
int getVirtualFunctionProperties(const Model& model, const json& in, json& out);
int setPortLinkReConfigInfo(ModelEdit& model, const json& in, json& out);

// Each entry pairs an operation name with exactly one handler: a read handler in the second slot
// or an edit handler in the third, the other slot being nullptr. A new operation needs a
// declaration above and an entry here, or op() cannot find it by name.
inline constexpr auto kOps = std::to_array<OpDef>({
    {"GetAdapterPortConfig", getAdapterPortConfig, nullptr},
    {"SetAdapterPortConfig", nullptr, setAdapterPortConfig},
    {"SetAdapterPortConfigDefaults", nullptr, setAdapterPortConfigDefaults},
    {"SetAriFuncs", nullptr, setAriFuncs},
    {"ListProfiles", listProfiles, nullptr},
    {"SetPortProtocols", nullptr, setPortProtocols},
    {"GetAdapterPersonalityInfo", getAdapterPersonalityInfo, nullptr},
    {"ChangeAdapterPersonality", nullptr, changeAdapterPersonality},
    {"GetChannelMgmtCNAInfo", getChannelMgmtCNAInfo, nullptr},
    {"GetChannelMgmtPortInfo", getChannelMgmtPortInfo, nullptr},
    {"SetChannelMgmtPortInfo", nullptr, setChannelMgmtPortInfo},
    {"GetPortLinkReConfigInfo", getPortLinkReConfigInfo, nullptr},
    {"SetPortLinkReConfigInfo", nullptr, setPortLinkReConfigInfo},
    {"SetChannelMgmtCNAInfo", nullptr, setChannelMgmtCNAInfo},
    {"SetPhyPortSpeedSettings", nullptr, setPhyPortSpeedSettings},
    {"SetAdapterAttribute", nullptr, setAdapterAttribute},
    {"SetPortEnabled", nullptr, setPortEnabled},
    {"GetVirtualFunctionList", getVirtualFunctionList, nullptr},
    {"GetVirtualFunctionProperties", getVirtualFunctionProperties, nullptr},
});

// Because this is consteval, the name must be known at compile time and the search of kOps runs
// during compilation. A call with a name computed at run time does not compile.
consteval const OpDef& op(std::string_view name) { return opIn(kOps, name); }

// What a reboot of the host does to this area's part of the model: the reboot
// configuration (or the configured personality) becomes active and the adapter's PCI
// functions follow it; the configured link configuration becomes active.
void reboot(ModelEdit& model);

}  // namespace mx::portcfg
