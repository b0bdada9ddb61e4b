// Operations of the cna area: DCB parameters, priorities and priority groups, FCoE FIP and FCF information, DH-CHAP authentication.
#pragma once

#include "lib/cna/dcb.h"
#include "lib/cna/fip.h"
#include "lib/cna/auth.h"
#include "lib/core/ops.h"

namespace mx::cna {

inline constexpr auto kOps = std::to_array<OpDef>({
    // DCB (lib/cna/dcb.h)
    {"CNA_GetCEE_Params", getCeeParams, nullptr},
    {"CNA_SetCEE_Params", nullptr, setCeeParams},
    {"CNA_GetQCN_Params", getQcnParams, nullptr},
    {"CNA_SetQCN_Params", nullptr, setQcnParams},
    {"CNA_SetDcbxPortVars", nullptr, setDcbxPortVars},
    {"CNA_SetLldp", nullptr, setLldp},
    {"CNA_SetPFC", nullptr, setPfc},
    {"CNA_SetTLV", nullptr, setTlv},
    {"CNA_GetPGPriorityBitmaps", getPgPriorityBitmaps, nullptr},
    {"CNA_SetPGPriorityBitmapsExt", nullptr, setPgPriorityBitmapsExt},
    {"CNA_SetPGBandwidth", nullptr, setPgBandwidth},
    {"CNA_GetChannelMgmtMode", getChannelMgmtMode, nullptr},
    // FIP (lib/cna/fip.h)
    {"CNA_FCOE_GetFCFConnectList", getFcfConnectList, nullptr},
    {"CNA_FCOE_SetFCFConnectList", nullptr, setFcfConnectList},
    {"CNA_FCOE_GetFIPParams", getCinParams, nullptr},
    {"CNA_FCOE_SetFIPParams", nullptr, setCinParams},
    {"GetFcoeFipParams", getTalonFipParams, nullptr},
    {"SetFcoeFipParams", nullptr, setTalonFipParams},
    {"CNA_FCOE_GetFcfList", getCnaFcfList, nullptr},
    {"GetFcfList", getTalonFcfList, nullptr},
    // DH-CHAP authentication (auth.h)
    {"GetAuthenticationConfig", getAuthenticationConfig, nullptr},
    {"SetAuthenticationConfig", nullptr, setAuthenticationConfig},
    {"DeleteAuthenticationConfig", nullptr, deleteAuthenticationConfig},
    {"InitiateAuthentication", nullptr, initiateAuthentication},
    {"GetAuthenticationState", getAuthenticationState, nullptr},
    {"GetAuthConfigList", getAuthConfigList, nullptr},
    {"GetAuthenticationPassWord", getAuthenticationPassWord, nullptr},
    {"SetAuthenticationPassWord", nullptr, setAuthenticationPassWord},
});

consteval const OpDef& op(std::string_view name) { return opIn(kOps, name); }

// What a reboot of the host does to this area's part of the model.
void reboot(ModelEdit& model);

}  // namespace mx::cna
