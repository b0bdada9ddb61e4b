// Operations of the information area: attribute blocks, features, statistics.
#pragma once

#include "lib/core/attrs.h"
#include "lib/core/ops.h"

namespace mx::info {

int getHBAAttributes(const json& model, const json& in, json& out);
int getHBAAttributes2(const json& model, const json& in, json& out);
int getPortAttributes(const json& model, const json& in, json& out);
int getPortAttributes2(const json& model, const json& in, json& out);
int getPortStatistics(const json& model, const json& in, json& out);
int getPortStatistics2(const json& model, const json& in, json& out);
int getServerAttributes(const json& model, const json& in, json& out);
int getHBAFeature(const json& model, const json& in, json& out);
int getDriverType(const json& model, const json& in, json& out);
int getComstarPortStatistics(const json& model, const json& in, json& out);
int resetPortStatistics(json& model, const json& in, json& out);
int clear10GBaseTCounter(json& model, const json& in, json& out);

// Fetches a block through `op` and packs it into the caller's buffer.
MX_STATUS fetchBlock(const char* op, const MX_WWN* proxy, const MX_WWN& address, void* buffer, uint32_t* size);

}  // namespace mx::info
