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
// Dumps and the event-log configuration (dumps.cpp).
int getDumpRetentionCount(const Model& model, const json& in, json& out);
int setDumpRetentionCount(ModelEdit& model, const json& in, json& out);
int getDumpDirectory(const Model& model, const json& in, json& out);
int setDumpDirectory(ModelEdit& model, const json& in, json& out);
int getDumpFileNames(const Model& model, const json& in, json& out);
int getDumpFile(const Model& model, const json& in, json& out);
int deleteDumpFiles(ModelEdit& model, const json& in, json& out);
int generateDump(ModelEdit& model, const json& in, json& out);
int generateCoreDump(ModelEdit& model, const json& in, json& out);
int generateEfdDump(ModelEdit& model, const json& in, json& out);
int retrieveFATDump(ModelEdit& model, const json& in, json& out);
int getEventLogConfig(const Model& model, const json& in, json& out);
int setEventLogModule(ModelEdit& model, const json& in, json& out);
int setDefaultLoggingConfig(ModelEdit& model, const json& in, json& out);
int setEventLogTraceLevel(ModelEdit& model, const json& in, json& out);
// For the dump wrappers: this host's checked dump directory, the plain-name rule, and a
// dump file written whole into a directory.
int localDumpDirectory(std::string& path);
bool isPlainDumpFileName(const std::string& name);
int writeLocalDumpFile(const std::string& dir, const std::string& name, const std::string& bytes);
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
    {"GetDumpRetentionCount", getDumpRetentionCount, nullptr},
    {"SetDumpRetentionCount", nullptr, setDumpRetentionCount},
    {"GetDumpDirectoryA", getDumpDirectory, nullptr},
    {"SetDumpDirectory", nullptr, setDumpDirectory},
    {"GetDumpFileNames", getDumpFileNames, nullptr},
    {"GetDumpFile", getDumpFile, nullptr},
    {"DeleteDumpFiles", nullptr, deleteDumpFiles},
    {"GenerateDump", nullptr, generateDump},
    {"GenerateCoreDump", nullptr, generateCoreDump},
    {"GenerateEfdDump", nullptr, generateEfdDump},
    {"RetrieveFATDump2", nullptr, retrieveFATDump},
    {"Get_BE_EventLogConfigDataAll", getEventLogConfig, nullptr},
    {"Set_BE_EventLogConfigDataModule", nullptr, setEventLogModule},
    {"Set_BE_DefaultLoggingConfig", nullptr, setDefaultLoggingConfig},
    {"Set_BE_EventLogTraceLevel", nullptr, setEventLogTraceLevel},
});

consteval const OpDef& op(std::string_view name) { return opIn(kOps, name); }

// A reboot makes every permanent value current (driverparams.h), and the configured
// bindings, masking and Priolane state live (bindings.h).
void reboot(ModelEdit& model);

}  // namespace mx::config
