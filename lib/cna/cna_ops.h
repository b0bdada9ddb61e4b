// Operations of the cna area: DCB parameters, priorities and priority groups, FCoE FIP and FCF information, DH-CHAP authentication.
#pragma once

#include "lib/cna/auth.h"
#include "lib/core/ops.h"

namespace mx::cna {

inline constexpr auto kOps = std::to_array<OpDef>({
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
