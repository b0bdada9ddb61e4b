// DH-CHAP authentication of the host model: per port and destination a configuration,
// its passwords (in the secret store, never in the model) and its authentication
// state; and per port the emulated fabric switch that decides how authentication goes.
#pragma once

#include "lib/core/ops.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace mx::cna {

int getAuthenticationConfig(const Model& model, const json& in, json& out);
int setAuthenticationConfig(ModelEdit& model, const json& in, json& out);
int deleteAuthenticationConfig(ModelEdit& model, const json& in, json& out);
int initiateAuthentication(ModelEdit& model, const json& in, json& out);
int getAuthenticationState(const Model& model, const json& in, json& out);
int getAuthConfigList(const Model& model, const json& in, json& out);
int getAuthenticationPassWord(const Model& model, const json& in, json& out);
int setAuthenticationPassWord(ModelEdit& model, const json& in, json& out);

// A reboot brings every port's link up again: ports whose configuration is enabled or
// passive authenticate with their switch anew, the others are not authenticated.
void rebootAuth(ModelEdit& model);

// `mxhost switch DIR WWPN ...`: what is set on the fabric switch a port is attached to.
// Messages go to `err`; secrets are read from `in`. Returns the exit status.
int switchCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& err);
// The usage lines of switchCommand.
extern const char kSwitchUsage[];

}  // namespace mx::cna

namespace mx::cna {

// Where the secrets live in the secret store: the passwords of a port and destination
// (namespace "dhchap"), and the switch's (namespace "fabric"): the secret it expects
// from the port, and its own, which the port checks in bi-directional authentication.
inline constexpr const char* kPasswordSecrets = "dhchap";
inline constexpr const char* kSwitchSecrets = "fabric";
std::string passwordName(const MX_WWN& local, const MX_WWN& destination, bool remote);
std::string switchSecretName(const MX_WWN& port, bool own);

}  // namespace mx::cna
