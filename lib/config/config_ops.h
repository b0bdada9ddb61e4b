// Operations of the configuration area: driver parameters, persistent binding, LUN
// masking and Priolane (and, as they come, firmware, WWNs, saved configuration, dumps).
#pragma once

#include "lib/core/ops.h"

namespace mx::config {

int getDriverParams(const Model& model, const json& in, json& out);
int getDriverParamsGlobal(const Model& model, const json& in, json& out);
int setDriverParam(ModelEdit& model, const json& in, json& out);
// Persistent binding (bindings.cpp).
int getBindingCapability(const Model& model, const json& in, json& out);
int getBindingSupport(const Model& model, const json& in, json& out);
int setBindingSupport(ModelEdit& model, const json& in, json& out);
int getPersistentBinding(const Model& model, const json& in, json& out);
int getRangeValue(const Model& model, const json& in, json& out);
int setPersistentBinding(ModelEdit& model, const json& in, json& out);
int removePersistentBinding(ModelEdit& model, const json& in, json& out);
int removeAllPersistentBindings(ModelEdit& model, const json& in, json& out);
// LUN masking and Priolane (lunmask.cpp).
int setLunMask(ModelEdit& model, const json& in, json& out);
int getLunUnMaskByHba(const Model& model, const json& in, json& out);
int getLunUnMaskByTarget(const Model& model, const json& in, json& out);
int getOASLunList(const Model& model, const json& in, json& out);
int setOASLunState(ModelEdit& model, const json& in, json& out);
// World wide names (wwn.cpp).
int readWWN(const Model& model, const json& in, json& out);
int getWWNCapability(const Model& model, const json& in, json& out);
int changeWWN(ModelEdit& model, const json& in, json& out);
int restoreWWN(ModelEdit& model, const json& in, json& out);
// Makes the port's configured names current: those waiting for an adapter restart, and
// with `reboot` those waiting for a warm reboot too. True when names changed.
bool activateWwns(const PortEdit& port, bool reboot);
void rebootWwns(ModelEdit& model);
// Firmware download and adapter reset (firmware.cpp).
int importHBAFile(const Model& model, const json& in, json& out);
int verifyFirmware(const Model& model, const json& in, json& out);
int sendHBAFile(const Model& model, const json& in, json& out);
int downloadFirmware(ModelEdit& model, const json& in, json& out);
int resetHBA(ModelEdit& model, const json& in, json& out);
void rebootFirmware(ModelEdit& model);
inline constexpr uint32_t kDefaultWwnCapability = 0x100Cu;

inline constexpr auto kOps = std::to_array<OpDef>({
    {"GetDriverParams", getDriverParams, nullptr},
    {"GetDriverParamsGlobal", getDriverParamsGlobal, nullptr},
    {"SetDriverParam", nullptr, setDriverParam},
    {"GetBindingCapability", getBindingCapability, nullptr},
    {"GetBindingSupport", getBindingSupport, nullptr},
    {"SetBindingSupport", nullptr, setBindingSupport},
    {"GetPersistentBinding", getPersistentBinding, nullptr},
    {"GetRangeValue", getRangeValue, nullptr},
    {"SetPersistentBinding", nullptr, setPersistentBinding},
    {"RemovePersistentBinding", nullptr, removePersistentBinding},
    {"RemoveAllPersistentBindings", nullptr, removeAllPersistentBindings},
    {"SetLunMask", nullptr, setLunMask},
    {"GetLunUnMaskByHba", getLunUnMaskByHba, nullptr},
    {"GetLunUnMaskByTarget", getLunUnMaskByTarget, nullptr},
    {"GetOASLunList", getOASLunList, nullptr},
    {"SetOASLunState", nullptr, setOASLunState},
    {"ReadWWN", readWWN, nullptr},
    {"GetWWNCapability", getWWNCapability, nullptr},
    {"ChangeWWN", nullptr, changeWWN},
    {"RestoreWWN", nullptr, restoreWWN},
    {"ImportHBAFileA", importHBAFile, nullptr},
    {"VerifyFirmwareA", verifyFirmware, nullptr},
    {"SendHBAFileA", sendHBAFile, nullptr},
    {"DownloadFirmwareA", nullptr, downloadFirmware},
    {"ResetHBA", nullptr, resetHBA},
});

consteval const OpDef& op(std::string_view name) { return opIn(kOps, name); }

// A reboot makes every permanent value current (driverparams.h), and the configured
// bindings, masking and Priolane state live (bindings.h).
void reboot(ModelEdit& model);

}  // namespace mx::config
