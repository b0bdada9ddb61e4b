// Operations of the crypto area: storage encryption (encryption.cpp; the wrappers, which
// read and write the files of this area, in calls.cpp).
//
// The state lives in the host section "encryption" of the adapter model:
//
//   "encryption": {
//     "security":  {"major": 2, "minor": 1, "interface": 4, "hostId": "..."},
//     "eAdapters": [{"id": "...", "adapter": "<WWPN of the port>", "portNumber": 0,
//                    "osPath": "/dev/cfg/c3", "softwareCapable": true, "softwareEncryption": 0}],
//     "supportedTypes": [0, 1, 2, ...],      rows of the encryption type table the eAdapters offer
//     "cryptoType": 2,                        the type in force
//     "keyManager": {"version": "...", "configured": false, "initialized": false,
//                    "params": {"server": "...", "port": 5696, "clientId": "...", "certificate": "..."}},
//     "migration": {"blocksPerSecond": 50000, "initializingMs": 0, "failAfterBlocks": 0},
//     "eluns": [{"id": "...", "devicePath": "...", "provisioned": true, "encryptionType": 2,
//                "keyId": "...",               absent: not associated
//                "state": N,                   optional: a state the hardware reports, in place
//                                              of the one the eLUN's facts give
//                "ranges": [{"lun": "<port WWPN>/<target WWPN>/<FCP LUN>", "offset": 0, "size": N}],
//                "migration": {...}}],         see encryption.cpp
//     "serverKeys": [{"id": "...", "strength": 256, "origin": "generated", "createdMs": N}]
//   }
//
// Key material lives in the secret store only (namespace "serverkey", named by the key's
// identifier), the key manager client's password too ("keymanager"/"client").
#pragma once

#include "lib/core/ops.h"

namespace mx::crypto {

int listEAdapters(const Model& model, const json& in, json& out);
int setSoftwareEncryption(ModelEdit& model, const json& in, json& out);
int associateELun(ModelEdit& model, const json& in, json& out);
int exportELunAssociation(const Model& model, const json& in, json& out);
int getCryptoParams(const Model& model, const json& in, json& out);
int listCryptoParams(const Model& model, const json& in, json& out);
int setCryptoParams(ModelEdit& model, const json& in, json& out);
int listELuns(const Model& model, const json& in, json& out);
int getELunInformation(const Model& model, const json& in, json& out);
int provisionELun(ModelEdit& model, const json& in, json& out);
int unprovisionELun(ModelEdit& model, const json& in, json& out);
int startELunMigration(ModelEdit& model, const json& in, json& out);
int stopELunMigration(ModelEdit& model, const json& in, json& out);
int pauseELunMigration(ModelEdit& model, const json& in, json& out);
int resumeELunMigration(ModelEdit& model, const json& in, json& out);
int getELunMigrationStatus(const Model& model, const json& in, json& out);
int configureKeyManagerClient(ModelEdit& model, const json& in, json& out);
int getKeyManagerClientParams(const Model& model, const json& in, json& out);
int getKeyManagerVersion(const Model& model, const json& in, json& out);
int initializeKeyManagerClient(ModelEdit& model, const json& in, json& out);
int applyPolicy(ModelEdit& model, const json& in, json& out);
int getPolicy(const Model& model, const json& in, json& out);
int createServerKey(ModelEdit& model, const json& in, json& out);
int installServerKeys(ModelEdit& model, const json& in, json& out);
int listServerKeys(const Model& model, const json& in, json& out);
int listServerKeyAttributes(const Model& model, const json& in, json& out);
int getVdnSecInfo(const Model& model, const json& in, json& out);

inline constexpr auto kOps = std::to_array<OpDef>({
    {"ListEAdapters", listEAdapters, nullptr},
    {"SetSoftwareEncryption", nullptr, setSoftwareEncryption},
    {"AssociateELun", nullptr, associateELun},
    {"ExportELunAssociation", exportELunAssociation, nullptr},
    {"GetCryptoParams", getCryptoParams, nullptr},
    {"ListCryptoParams", listCryptoParams, nullptr},
    {"SetCryptoParams", nullptr, setCryptoParams},
    {"ListELuns", listELuns, nullptr},
    {"GetELunInformation", getELunInformation, nullptr},
    {"ProvisionELun", nullptr, provisionELun},
    {"UnprovisionELun", nullptr, unprovisionELun},
    {"StartELunMigration", nullptr, startELunMigration},
    {"StopELunMigration", nullptr, stopELunMigration},
    {"PauseELunMigration", nullptr, pauseELunMigration},
    {"ResumeELunMigration", nullptr, resumeELunMigration},
    {"GetELunMigrationStatus", getELunMigrationStatus, nullptr},
    {"ConfigureKeyManagerClient", nullptr, configureKeyManagerClient},
    {"GetKeyManagerClientParamsFile", getKeyManagerClientParams, nullptr},
    {"GetKeyManagerVersion", getKeyManagerVersion, nullptr},
    {"InitializeKeyManagerClient", nullptr, initializeKeyManagerClient},
    {"ApplyPolicy", nullptr, applyPolicy},
    {"GetPolicyFile", getPolicy, nullptr},
    {"CreateServerKey", nullptr, createServerKey},
    {"InstallServerKeys", nullptr, installServerKeys},
    {"ListServerKeys", listServerKeys, nullptr},
    {"ListServerKeyAttributes", listServerKeyAttributes, nullptr},
    {"GetVdnSecInfo", getVdnSecInfo, nullptr},
});

consteval const OpDef& op(std::string_view name) { return opIn(kOps, name); }

// The migration of an eLUN as it stands at `nowMs`, one entry per range:
// {"lun", "state", "status", "totalBlocks", "blocksCompleted", "softErrors", "hardErrors",
//  "startMs", "endMs"}. Pure: for the operations and the unit tests.
json migrationEntries(const Model& model, const json& elun, const json& settings, int64_t nowMs);

// What a reboot of the host does to this area's part of the model: the key manager
// client must be initialized again.
void reboot(ModelEdit& model);

}  // namespace mx::crypto
