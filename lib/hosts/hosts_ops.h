// Operations of the hosts area: this host's adapter list and remote discovery.
#pragma once

#include "lib/core/ops.h"

namespace mx::hosts {

int getAllLocalHBAInstances(const json& model, const json& in, json& out);
int getLocalHBAInfo(const json& model, const json& in, json& out);

int getAllNodeAddr(const json& model, const json& in, json& out);
int getDiscoveryAttributes(const json& model, const json& in, json& out);
int isCimHost(const json& model, const json& in, json& out);
int listAllDeadNicPorts(const json& model, const json& in, json& out);

}  // namespace mx::hosts
