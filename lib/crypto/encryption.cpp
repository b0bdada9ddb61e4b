// Storage encryption over the host model: eAdapters, eLUNs and their ranges on the
// physical LUNs of the ports' targets, the encryption type in force, migrations that
// progress with the host's clock, the key manager client, policies and server keys.
//
// An eLUN's migration (the "migration" of an eLUN) copies each range onto the eLUN:
//   {"state": 3,              3 running, 4 paused, 8 complete, 9 failed, 10 stopped
//    "startMs": T,            when it was started
//    "initUntilMs": T,        it initializes until then (encryption.migration.initializingMs)
//    "sinceMs": T,            blocks counted in "done" were copied by then
//    "done": [N, ...],        blocks copied per range
//    "endMs": T}              when it ended (complete, failed or stopped)
// While running, each range copies encryption.migration.blocksPerSecond blocks a second of
// the host's clock until its total (the range's size in blocks of its physical LUN); with
// failAfterBlocks set, a range fails when it reaches that many. A range whose physical
// LUN has gone pauses ("Paused, no LUN").
#include "lib/crypto/crypto_ops.h"

#include "lib/core/address.h"
#include "lib/core/attrs.h"
#include "lib/core/clock.h"
#include "lib/core/secrets.h"
#include "lib/info/targets.h"
#include "mgmt/mx_crypto.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace mx::crypto {
namespace {

// Name of the host section that holds this whole area; readers go through section() and writers
// through sectionMutable().
const char* const kSection = "encryption";
// Namespace of the secret store that holds server key material, one entry per key, named by the
// key's identifier.
const char* const kKeyNs = "serverkey";

// eLUN states.
enum : uint32_t {
    // An eLUN that has not been provisioned; elunState() gives it whatever its ranges are.
    kNew = 0,
    // Provisioned, all range LUNs present, no migration in progress, and a key associated;
    // startELunMigration() accepts only this state.
    kAvailable = 4,
    // Same as kAvailable but with no "keyId"; starting a migration from here gives MX_SEC_NO_KEY
    // rather than a state error.
    kAvailableNoKey = 5,
    // At least one range's migration is pending or still initializing.
    kBeginMigration = 20,
    // No range is initializing, but at least one is in a state migrationRunning() counts.
    kMigrating = 21,
    // A range names a physical LUN that findPhysicalLun() cannot resolve. This is checked before
    // any migration.
    kOffline = 254,
};

// A missing section reads as null rather than failing, and objectAt/arrayAt then give empty
// defaults. Any other non-object value makes the model unreadable.
const json& section(const Model& model)
{
    const json& s = model.hostSection(kSection);
    if (!s.is_null() && !s.is_object())
        throw ModelUnreadable("\"encryption\" is not an object");
    return s;
}

// Creates the section as an empty object on first write, so operations that change the model never
// have to check whether it exists.
json& sectionMutable(ModelEdit& model)
{
    json& s = model.hostSectionMutable(kSection);
    if (s.is_null())
        s = json::object();
    if (!s.is_object())
        throw ModelUnreadable("\"encryption\" is not an object");
    return s;
}

// Returns a shared static empty object when the container or the key is missing or not an object,
// so lookups can be chained, e.g. objectAt(objectAt(s, "keyManager"), "params").
const json& objectAt(const json& object, const char* key)
{
    static const json empty = json::object();
    if (!object.is_object())
        return empty;
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : empty;
}

// A missing key reads as an empty text, and callers rely on that, e.g. an absent "keyId" means no
// key. A present value that is not a string is a model error, not an empty text.
std::string textAt(const json& object, const char* key)
{
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    if (it == object.end())
        return {};
    if (!it->is_string())
        throw ModelUnreadable(std::string("\"") + key + "\" is not a text");
    return it->get<std::string>();
}

// Accepts a JSON boolean, or a number read through u32At where any nonzero value is true. A
// missing key or a non-object container reads as false.
bool boolAt(const json& object, const char* key)
{
    if (!object.is_object())
        return false;
    auto it = object.find(key);
    if (it == object.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    return scsi::u32At(object, key, 0) != 0;
}

// Linear search for the first object element whose text at `key` equals `id`. Returns a pointer
// into the list, which stays valid only until the list is resized.
json* findIn(json& list, const char* key, const std::string& id)
{
    if (!list.is_array())
        return nullptr;
    for (json& e : list)
        if (e.is_object() && textAt(e, key) == id)
            return &e;
    return nullptr;
}

// Shares the mutable search; the list is only read here.
const json* findIn(const json& list, const char* key, const std::string& id)
{
    return findIn(const_cast<json&>(list), key, id);
}

// Creates the list as an empty array when the key is missing, so the first association or key
// added needs no setup.
json& listMutable(json& s, const char* key)
{
    json& l = s[key];
    if (l.is_null())
        l = json::array();
    if (!l.is_array())
        throw ModelUnreadable(std::string("\"") + key + "\" is not a list");
    return l;
}

// ---- physical LUNs ----------------------------------------------------------------------

struct PhysicalLun {
    // Points at the LUN's object inside the model's JSON; it is set only when findPhysicalLun()
    // returns true.
    const json* lun = nullptr;
    uint64_t blockSize = 0;
    uint64_t capacity = 0;  // bytes
};

// The LUN an ID "<port WWPN>/<target WWPN>/<FCP LUN>" names, when the host has it and the
// driver has discovered it.
bool findPhysicalLun(const Model& model, const std::string& id, PhysicalLun& found)
{
    // The ID needs two slashes. If the first is missing, `b` stays npos and the same test rejects
    // it.
    size_t a = id.find('/');
    size_t b = a == std::string::npos ? a : id.find('/', a + 1);
    if (b == std::string::npos)
        return false;
    MX_WWN portName, targetName;
    scsi::Lun8 fcpLun;
    if (!parseAddrText(id.substr(0, a), portName) || !parseAddrText(id.substr(a + 1, b - a - 1), targetName) ||
        !scsi::lun8FromText(id.substr(b + 1), fcpLun))
        return false;
    // The port must exist and have an FC side before its targets are searched.
    PortRef ref = model.findPort(portName);
    if (!ref || !scsi::hasFcSide(ref))
        return false;
    const json* target = scsi::findTarget(*ref.port, targetName);
    if (!target)
        return false;
    const json* lun = scsi::findLun(*target, fcpLun);
    // A LUN counts only when it is present and has "lastLba"; without that its capacity cannot be
    // derived.
    if (!lun || !scsi::lunPresent(*lun) || !lun->contains("lastLba"))
        return false;
    found.lun = lun;
    found.blockSize = scsi::u64At(*lun, "blockSize", 512);
    // A zero block size is refused because the range checks take offsets modulo it and the
    // migration divides range sizes by it.
    if (found.blockSize == 0)
        return false;
    // lastLba is the last addressable block, so the count is lastLba + 1; e.g. lastLba 2047 with
    // 512-byte blocks gives 1048576 bytes.
    found.capacity = (scsi::u64At(*lun, "lastLba", 0) + 1) * found.blockSize;
    return true;
}

// Checks an eLUN's ranges: each on a physical LUN of the host, inside it, not overlapping
// another range of the same LUN.
int checkRanges(const Model& model, const json& ranges)
{
    // An eLUN needs at least one range. A missing ranges value arrives here as null and is refused
    // the same way.
    if (!ranges.is_array() || ranges.empty())
        return MX_SEC_BAD_FILE;
    for (size_t i = 0; i < ranges.size(); ++i) {
        const json& r = ranges[i];
        PhysicalLun lun;
        if (!findPhysicalLun(model, textAt(r, "lun"), lun))
            return MX_SEC_NO_SUCH_LUN;
        uint64_t offset = scsi::u64At(r, "offset", 0), size = scsi::u64At(r, "size", 0);
        // Offset and size must both be whole blocks. Comparing size with capacity - offset, after
        // ensuring offset <= capacity, avoids overflowing offset + size; e.g. offset 0 and size
        // 1048576 fit a 1048576-byte LUN exactly.
        if (size == 0 || offset % lun.blockSize || size % lun.blockSize || offset > lun.capacity ||
            size > lun.capacity - offset)
            return MX_SEC_RANGE;
        // Compares each range only with the ranges before it, so every pair on the same LUN is
        // checked once.
        for (size_t j = 0; j < i; ++j) {
            const json& o = ranges[j];
            if (textAt(o, "lun") != textAt(r, "lun"))
                continue;
            uint64_t oOffset = scsi::u64At(o, "offset", 0), oSize = scsi::u64At(o, "size", 0);
            // Ranges are half-open, so [0, 4096) and [4096, 8192) touch but do not overlap.
            if (offset < oOffset + oSize && oOffset < offset + size)
                return MX_SEC_RANGE;
        }
    }
    return 0;
}

// ---- eLUNs ------------------------------------------------------------------------------

const json& elunsOf(const Model& model) { return arrayAt(section(model), "eluns"); }

// Creates the "eluns" list if it is missing; returns null when no eLUN has this ID.
json* elunMutable(ModelEdit& model, const std::string& id)
{
    return findIn(listMutable(sectionMutable(model), "eluns"), "id", id);
}

// An inclusive range of state values. Stopping acts only on such states, and an eLUN with such a
// range cannot be re-associated, unprovisioned or changed by a policy.
bool migrationRunning(uint32_t state) { return state >= MX_MIGRATION_PENDING && state <= MX_MIGRATION_PAUSED_SYS_ERROR; }

// Judged on the migration as it stands now, not on the stored state: a stored active migration
// whose ranges have all finished is no longer migrating.
bool elunMigrating(const Model& model, const json& elun, int64_t now)
{
    if (!elun.contains("migration"))
        return false;
    for (const json& e : migrationEntries(model, elun, objectAt(section(model), "migration"), now))
        if (migrationRunning(e["state"].get<uint32_t>()))
            return true;
    return false;
}

// Precedence runs as follows: a stored "state" wins, then "unprovisioned", then a missing range
// LUN, then the migration's progress, and last the presence of a key.
uint32_t elunState(const Model& model, const json& elun, int64_t now)
{
    // A state set directly on the eLUN overrides everything its facts would give.
    if (elun.contains("state"))
        return scsi::u32At(elun, "state", 0);
    if (!boolAt(elun, "provisioned"))
        return kNew;
    for (const json& r : arrayAt(elun, "ranges")) {
        PhysicalLun lun;
        if (!findPhysicalLun(model, textAt(r, "lun"), lun))
            return kOffline;
    }
    if (elun.contains("migration")) {
        json entries = migrationEntries(model, elun, objectAt(section(model), "migration"), now);
        bool initializing = false, running = false;
        for (const json& e : entries) {
            uint32_t s = e["state"].get<uint32_t>();
            initializing |= s == MX_MIGRATION_PENDING || s == MX_MIGRATION_INITIALIZING;
            running |= migrationRunning(s);
        }
        // Initializing outweighs running: one range still initializing makes the whole eLUN
        // kBeginMigration.
        if (initializing)
            return kBeginMigration;
        if (running)
            return kMigrating;
    }
    // A migration that is complete, failed or stopped no longer holds the eLUN, so it becomes
    // available again and may be migrated anew.
    return textAt(elun, "keyId").empty() ? kAvailableNoKey : kAvailable;
}

std::string requireElunId(const json& in)
{
    // The ID must be non-empty and strictly shorter than the elunId field of MX_ELUN_ENTRY.
    std::string id = inputText(in, "elun");
    if (id.empty() || id.size() >= sizeof(MX_ELUN_ENTRY::elunId))
        throw BadInput("eLUN ID");
    return id;
}

bool typeSupported(const json& s, uint32_t type)
{
    // Entries that are not numbers are skipped here, whereas listCryptoParams() rejects them.
    for (const json& t : arrayAt(s, "supportedTypes")) {
        uint64_t v = 0;
        if (jsonNumber(t, v) && v == type)
            return true;
    }
    return false;
}

// Checks only the model's key list; whether the material is in the secret store is not checked.
bool keyKnown(const json& s, const std::string& id) { return findIn(arrayAt(s, "serverKeys"), "id", id) != nullptr; }

// Folds the progress of a running migration into its stored state at `now`.
void foldMigration(const Model& model, json& elun, int64_t now)
{
    // Needed before any change of the migration's state: once the stored state is no longer
    // active, migrationEntries() stops advancing, so progress made up to `now` must first be
    // stored in "done".
    json& m = elun["migration"];
    json entries = migrationEntries(model, elun, objectAt(section(model), "migration"), now);
    json done = json::array();
    // With no entries, allComplete starts false, so an eLUN without ranges is never marked
    // complete.
    bool allComplete = !entries.empty(), anyFailed = false;
    int64_t end = 0;
    for (const json& e : entries) {
        done.push_back(e["blocksCompleted"]);
        uint32_t s = e["state"].get<uint32_t>();
        allComplete &= s == MX_MIGRATION_COMPLETE;
        anyFailed |= s == MX_MIGRATION_FAILED;
        end = std::max<int64_t>(end, e["endMs"].get<int64_t>());
    }
    m["done"] = done;
    // Resetting sinceMs to now means later readings count only time after this fold, so blocks
    // already stored in "done" are not counted twice.
    m["sinceMs"] = now;
    if (allComplete || anyFailed) {
        // One failed range fails the whole migration. The end time is the latest of the ranges'
        // ends.
        m["state"] = anyFailed ? MX_MIGRATION_FAILED : MX_MIGRATION_COMPLETE;
        m["endMs"] = end;
    }
}

}  // namespace

// A missing "blocksPerSecond" defaults to 50000; a missing "failAfterBlocks" (or 0) means no range
// fails.
json migrationEntries(const Model& model, const json& elun, const json& settings, int64_t now)
{
    json entries = json::array();
    const json& m = objectAt(elun, "migration");
    if (m.empty())
        return entries;
    // A migration with no stored state is treated as active.
    const uint32_t stored = scsi::u32At(m, "state", MX_MIGRATION_ACTIVE);
    const uint64_t rate = scsi::u64At(settings, "blocksPerSecond", 50000);
    const uint64_t failAfter = scsi::u64At(settings, "failAfterBlocks", 0);
    const int64_t start = static_cast<int64_t>(scsi::u64At(m, "startMs", 0));
    const int64_t initUntil = static_cast<int64_t>(scsi::u64At(m, "initUntilMs", 0));
    // Copying starts only after initialization, so time spent initializing is never counted as
    // blocks copied.
    const int64_t since = std::max<int64_t>(static_cast<int64_t>(scsi::u64At(m, "sinceMs", 0)), initUntil);
    const int64_t storedEnd = static_cast<int64_t>(scsi::u64At(m, "endMs", 0));
    const json& done = arrayAt(m, "done");
    const json& ranges = arrayAt(elun, "ranges");
    // One entry per range, in range order, matching the positions of "done".
    for (size_t i = 0; i < ranges.size(); ++i) {
        const json& r = ranges[i];
        PhysicalLun lun;
        bool present = findPhysicalLun(model, textAt(r, "lun"), lun);
        // Total is in blocks of the range's LUN; e.g. a 1048576-byte range on 512-byte blocks is
        // 2048 blocks. An absent LUN gives 0.
        uint64_t total = present ? scsi::u64At(r, "size", 0) / lun.blockSize : 0;
        uint64_t completed = 0;
        if (i < done.size())
            jsonNumber(done[i], completed);
        uint32_t state = stored;
        uint32_t status = 0, hardErrors = 0;
        int64_t end = storedEnd;
        // Only an active migration advances with the clock. Paused, stopped, complete or failed
        // ones report their stored state, "done" and end time as they are.
        if (stored == MX_MIGRATION_ACTIVE) {
            if (!present) {
                state = MX_MIGRATION_PAUSED_NO_LUN;
            } else if (now < initUntil) {
                state = MX_MIGRATION_INITIALIZING;
            } else {
                // The range stops at the failure threshold when one is set below the total. E.g.
                // failAfterBlocks 1000 on a 2048-block range fails at 1000 blocks, while 0 or 5000
                // lets it run to 2048.
                uint64_t limit = failAfter && failAfter < total ? failAfter : total;
                uint64_t elapsed = now > since ? static_cast<uint64_t>(now - since) : 0;
                // Blocks this range would have copied since `since`; e.g. 50000 blocks a second
                // over 2000 ms gives 100000.
                uint64_t copied = rate * elapsed / 1000;
                // Written as copied >= limit - completed so that completed + copied cannot
                // overflow. The first test guards the subtraction.
                if (completed >= limit || copied >= limit - completed) {
                    uint64_t need = limit > completed ? limit - completed : 0;
                    // The end is when the limit was reached, rounded up to a whole millisecond.
                    // E.g. 2048 blocks still needed at 50000 a second gives ceil(40.96) = 41 ms
                    // after `since`. A zero rate gives `since`.
                    end = since + static_cast<int64_t>(rate ? (need * 1000 + rate - 1) / rate : 0);
                    completed = limit;
                    // Reaching the total completes the range. Stopping at a lower failure
                    // threshold fails it.
                    state = limit == total ? MX_MIGRATION_COMPLETE : MX_MIGRATION_FAILED;
                } else {
                    completed += copied;
                }
            }
        }
        // A failed range reports one hard error and a nonzero status.
        if (state == MX_MIGRATION_FAILED) {
            status = 1;
            hardErrors = 1;
        }
        // Caps a stored count at the range's total. It is left as stored when the LUN is absent,
        // since the total then reads as 0.
        if (completed > total && present)
            completed = total;
        entries.push_back({{"lun", textAt(r, "lun")},
                           {"state", state},
                           {"status", status},
                           {"totalBlocks", total},
                           {"blocksCompleted", completed},
                           {"softErrors", 0},
                           {"hardErrors", hardErrors},
                           {"startMs", start},
                           {"endMs", end}});
    }
    return entries;
}

int listEAdapters(const Model& model, const json&, json& out)
{
    // The output list is set even when no eAdapters exist, so callers always get an array.
    out["eAdapters"] = json::array();
    for (const json& e : arrayAt(section(model), "eAdapters"))
        out["eAdapters"].push_back({{"id", textAt(e, "id")},
                                    {"portNumber", scsi::u32At(e, "portNumber", 0)},
                                    {"osPath", textAt(e, "osPath")}});
    return 0;
}

int setSoftwareEncryption(ModelEdit& model, const json& in, json&)
{
    std::string id = inputText(in, "eAdapter");
    // The option defaults to 1 when absent. Any nonzero value needs the eAdapter to be software
    // capable, while 0 is always accepted.
    uint32_t option = static_cast<uint32_t>(inputUnsigned(in, "option", 1));
    json* e = findIn(listMutable(sectionMutable(model), "eAdapters"), "id", id);
    if (!e)
        return MX_SEC_NO_SUCH_EADAPTER;
    if (option && !boolAt(*e, "softwareCapable"))
        return MX_SEC_SOFTWARE_ENCRYPTION;
    (*e)["softwareEncryption"] = option;
    return 0;
}

int associateELun(ModelEdit& model, const json& in, json&)
{
    // With "elun" given, only the association with that ID is applied and the rest are skipped.
    // Without it, every entry of the list is applied.
    const json& list = inputArray(in, "associations");
    std::string wanted = in.contains("elun") ? requireElunId(in) : std::string();
    const int64_t now = nowMs();
    bool any = false;
    // Each association is checked and written in turn, so one that fails leaves the ones before it
    // already written.
    for (const json& a : list) {
        if (!a.is_object())
            throw BadInput("association");
        std::string id = textAt(a, "id");
        if (!wanted.empty() && id != wanted)
            continue;
        any = true;
        if (id.empty() || id.size() >= sizeof(MX_ELUN_ENTRY::elunId))
            return MX_SEC_BAD_FILE;
        json& s = sectionMutable(model);
        uint32_t type = scsi::u32At(a, "encryptionType", 0);
        if (!typeSupported(s, type))
            return MX_SEC_TYPE_NOT_SUPPORTED;
        std::string key = textAt(a, "keyId");
        if (key.empty() || !keyKnown(s, key))
            return MX_SEC_NO_SUCH_KEY;
        // An absent "ranges" arrives as null and checkRanges() refuses it.
        if (int status = checkRanges(model, a.value("ranges", json())))
            return status;
        json* elun = elunMutable(model, id);
        // An eLUN with a migration in progress keeps its association; an existing eLUN is
        // otherwise overwritten.
        if (elun && elunMigrating(model, *elun, now))
            return MX_SEC_BAD_ELUN_STATE;
        if (!elun) {
            // A new eLUN starts unprovisioned. The lookup is repeated to get a pointer to the
            // element just added.
            listMutable(sectionMutable(model), "eluns").push_back({{"id", id}, {"provisioned", false}});
            elun = elunMutable(model, id);
        }
        (*elun)["devicePath"] = textAt(a, "devicePath");
        (*elun)["encryptionType"] = type;
        (*elun)["keyId"] = key;
        json ranges = json::array();
        // checkRanges() has already proven "ranges" a non-empty array. Only lun, offset and size
        // are kept.
        for (const json& r : a["ranges"])
            ranges.push_back({{"lun", textAt(r, "lun")}, {"offset", scsi::u64At(r, "offset", 0)}, {"size", scsi::u64At(r, "size", 0)}});
        (*elun)["ranges"] = ranges;
    }
    if (!any)
        return wanted.empty() ? MX_SEC_BAD_FILE : MX_SEC_NO_SUCH_ELUN;
    return 0;
}

int exportELunAssociation(const Model& model, const json& in, json& out)
{
    // The output holds the same fields associateELun() reads, so an exported association can be
    // fed back as one entry of "associations".
    std::string id = requireElunId(in);
    const json* elun = findIn(elunsOf(model), "id", id);
    if (!elun)
        return MX_SEC_NO_SUCH_ELUN;
    // An eLUN without a key cannot be exported.
    if (textAt(*elun, "keyId").empty())
        return MX_SEC_NO_KEY;
    out["association"] = {{"id", id},
                          {"devicePath", textAt(*elun, "devicePath")},
                          {"encryptionType", scsi::u32At(*elun, "encryptionType", 0)},
                          {"keyId", textAt(*elun, "keyId")},
                          {"ranges", arrayAt(*elun, "ranges")}};
    return 0;
}

int getCryptoParams(const Model& model, const json&, json& out)
{
    // Reports 0 when no type has been set.
    out["type"] = scsi::u32At(section(model), "cryptoType", 0);
    return 0;
}

int listCryptoParams(const Model& model, const json&, json& out)
{
    out["types"] = json::array();
    // Unlike typeSupported(), a non-numeric entry here makes the model unreadable.
    for (const json& t : arrayAt(section(model), "supportedTypes")) {
        uint64_t v = 0;
        if (!jsonNumber(t, v))
            throw ModelUnreadable("\"supportedTypes\" holds a value that is not a number");
        out["types"].push_back(v);
    }
    return 0;
}

int setCryptoParams(ModelEdit& model, const json& in, json&)
{
    // A type is accepted only if it is listed in "supportedTypes".
    uint32_t type = inputUint(in, "type");
    json& s = sectionMutable(model);
    if (!typeSupported(s, type))
        return MX_SEC_TYPE_NOT_SUPPORTED;
    s["cryptoType"] = type;
    return 0;
}

int listELuns(const Model& model, const json&, json& out)
{
    out["eluns"] = json::array();
    // Only IDs are listed; details come from getELunInformation().
    for (const json& e : elunsOf(model))
        out["eluns"].push_back(textAt(e, "id"));
    return 0;
}

int getELunInformation(const Model& model, const json& in, json& out)
{
    const json* elun = findIn(elunsOf(model), "id", requireElunId(in));
    if (!elun)
        return MX_SEC_NO_SUCH_ELUN;
    // The state is derived at the host's current time, so it can move from kMigrating to
    // kAvailable between two calls with no change to the model.
    out["state"] = elunState(model, *elun, nowMs());
    out["devicePath"] = textAt(*elun, "devicePath");
    out["ranges"] = json::array();
    for (const json& r : arrayAt(*elun, "ranges"))
        out["ranges"].push_back({{"lun", textAt(r, "lun")}, {"offset", scsi::u64At(r, "offset", 0)}, {"size", scsi::u64At(r, "size", 0)}});
    return 0;
}

int provisionELun(ModelEdit& model, const json& in, json&)
{
    // The eLUN must already exist, which means it was created by associateELun().
    json* elun = elunMutable(model, requireElunId(in));
    if (!elun)
        return MX_SEC_NO_SUCH_ELUN;
    if (boolAt(*elun, "provisioned"))
        return MX_SEC_BAD_ELUN_STATE;
    // The stored ranges are checked again against the LUNs the host has now.
    if (int status = checkRanges(model, elun->value("ranges", json())))
        return status;
    (*elun)["provisioned"] = true;
    return 0;
}

int unprovisionELun(ModelEdit& model, const json& in, json&)
{
    json* elun = elunMutable(model, requireElunId(in));
    if (!elun)
        return MX_SEC_NO_SUCH_ELUN;
    // Refused while a migration is in progress. Otherwise the migration record is dropped, so a
    // later start begins from zero blocks.
    if (!boolAt(*elun, "provisioned") || elunMigrating(model, *elun, nowMs()))
        return MX_SEC_BAD_ELUN_STATE;
    (*elun)["provisioned"] = false;
    elun->erase("migration");
    return 0;
}

int startELunMigration(ModelEdit& model, const json& in, json&)
{
    const int64_t now = nowMs();
    json* elun = elunMutable(model, requireElunId(in));
    if (!elun)
        return MX_SEC_NO_SUCH_ELUN;
    // Checked through elunState(), so an unprovisioned or offline eLUN, or one already migrating,
    // is refused. A stored "state" override decides as well.
    uint32_t state = elunState(model, *elun, now);
    if (state == kAvailableNoKey)
        return MX_SEC_NO_KEY;
    if (state != kAvailable)
        return MX_SEC_BAD_ELUN_STATE;
    // With initializingMs 0, initUntilMs equals now and copying is counted from the start.
    int64_t init = static_cast<int64_t>(scsi::u64At(objectAt(section(model), "migration"), "initializingMs", 0));
    (*elun)["migration"] = {{"state", MX_MIGRATION_ACTIVE},
                            {"startMs", now},
                            {"initUntilMs", now + init},
                            {"sinceMs", now},
                            {"done", json::array()}};
    return 0;
}

namespace {

// A change of a migration that exists: `allowed` tells which states it acts on.
template <class Allowed, class Change>
int changeMigration(ModelEdit& model, const json& in, Allowed&& allowed, Change&& change)
{
    // Only eLUNs that already hold a migration record are handled. The check of `allowed` passes
    // when any one range is in an allowed state, not all of them.
    const int64_t now = nowMs();
    json* elun = elunMutable(model, requireElunId(in));
    if (!elun)
        return MX_SEC_NO_SUCH_ELUN;
    if (!elun->contains("migration"))
        return MX_SEC_NO_MIGRATION;
    json entries = migrationEntries(model, *elun, objectAt(section(model), "migration"), now);
    bool ok = false;
    for (const json& e : entries)
        ok |= allowed(e["state"].get<uint32_t>());
    if (!ok)
        return MX_SEC_MIGRATION_STATE;
    // The fold comes before `change`, so progress up to now is stored before the state stops the
    // clock-driven copying.
    foldMigration(model, *elun, now);
    change((*elun)["migration"], now);
    return 0;
}

}  // namespace

int stopELunMigration(ModelEdit& model, const json& in, json&)
{
    // Stopping applies to any state migrationRunning() accepts, including the paused ones it
    // covers. The end time is fixed at the moment of the stop.
    return changeMigration(model, in, migrationRunning, [](json& m, int64_t now) {
        m["state"] = MX_MIGRATION_EXITING;
        m["endMs"] = now;
    });
}

int pauseELunMigration(ModelEdit& model, const json& in, json&)
{
    // Only ranges that are copying or initializing can be paused. endMs records when the pause
    // began, and readers report it until the migration is resumed.
    return changeMigration(
        model, in,
        [](uint32_t s) { return s == MX_MIGRATION_ACTIVE || s == MX_MIGRATION_INITIALIZING; },
        [](json& m, int64_t now) {
            m["state"] = MX_MIGRATION_PAUSED;
            m["endMs"] = now;
        });
}

int resumeELunMigration(ModelEdit& model, const json& in, json&)
{
    // Resuming counts copying from now, so no blocks are credited for the paused time. Removing
    // endMs clears the pause time.
    return changeMigration(
        model, in, [](uint32_t s) { return s >= MX_MIGRATION_PAUSED && s <= MX_MIGRATION_PAUSED_SYS_ERROR; },
        [](json& m, int64_t now) {
            m["state"] = MX_MIGRATION_ACTIVE;
            m["sinceMs"] = now;
            m.erase("endMs");
        });
}

int getELunMigrationStatus(const Model& model, const json& in, json& out)
{
    const int64_t now = nowMs();
    const json& settings = objectAt(section(model), "migration");
    out["migrations"] = json::array();
    // With an eLUN named, only its ranges are returned. Without one, the entries of every eLUN are
    // joined, and eLUNs with no migration add nothing.
    if (in.contains("elun")) {
        const json* elun = findIn(elunsOf(model), "id", requireElunId(in));
        if (!elun)
            return MX_SEC_NO_SUCH_ELUN;
        out["migrations"] = migrationEntries(model, *elun, settings, now);
        return 0;
    }
    for (const json& elun : elunsOf(model))
        for (json& e : migrationEntries(model, elun, settings, now))
            out["migrations"].push_back(std::move(e));
    return 0;
}

int configureKeyManagerClient(ModelEdit& model, const json& in, json&)
{
    // The throw inside the conditional makes a missing or non-object "params" a bad input rather
    // than an empty configuration.
    const json& params = in.contains("params") && in["params"].is_object() ? in["params"] : throw BadInput("params");
    std::string server = textAt(params, "server");
    // The port defaults to 5696. Zero or values above 65535 are refused along with an empty
    // server.
    uint64_t port = scsi::u64At(params, "port", 5696);
    if (server.empty() || port == 0 || port > 65535)
        return MX_SEC_BAD_FILE;
    std::string password = in.contains("password") ? inputText(in, "password") : std::string();
    // The password goes to the secret store before the model changes, so a failed store update
    // leaves the configuration as it was. The local copy is wiped either way.
    if (in.contains("password")) {
        int status = secrets::update([&](secrets::Store& store) {
            store.set("keymanager", "client", 1, reinterpret_cast<const uint8_t*>(password.data()), password.size());
            return 0;
        });
        secrets::wipeBytes(password.data(), password.size());
        if (status)
            return status;
    }
    json& km = sectionMutable(model)["keyManager"];
    if (!km.is_object())
        km = json::object();
    // Only the four known fields are kept from the input; anything else in "params" is dropped.
    km["params"] = {{"server", server}, {"port", port}, {"clientId", textAt(params, "clientId")},
                    {"certificate", textAt(params, "certificate")}};
    km["configured"] = true;
    // Any reconfiguration requires initializeKeyManagerClient() to be called again before the
    // version can be read.
    km["initialized"] = false;
    return 0;
}

int getKeyManagerClientParams(const Model& model, const json&, json& out)
{
    const json& km = objectAt(section(model), "keyManager");
    // Parameters are reported only after a successful configuration.
    if (!boolAt(km, "configured"))
        return MX_SEC_KEY_MANAGER;
    out["params"] = objectAt(km, "params");
    return 0;
}

int getKeyManagerVersion(const Model& model, const json&, json& out)
{
    const json& km = objectAt(section(model), "keyManager");
    // The version is readable only while the client is initialized; reboot() clears that.
    if (!boolAt(km, "initialized"))
        return MX_SEC_KEY_MANAGER;
    out["version"] = textAt(km, "version");
    return 0;
}

int initializeKeyManagerClient(ModelEdit& model, const json&, json&)
{
    json& km = sectionMutable(model)["keyManager"];
    // Initialization requires a prior configureKeyManagerClient().
    if (!km.is_object() || !boolAt(km, "configured"))
        return MX_SEC_KEY_MANAGER;
    km["initialized"] = true;
    return 0;
}

int applyPolicy(ModelEdit& model, const json& in, json&)
{
    const json& policy = in.contains("policy") && in["policy"].is_object() ? in["policy"] : throw BadInput("policy");
    const int64_t now = nowMs();
    json& s = sectionMutable(model);
    // Everything is checked before anything changes: a policy applies whole or not at all.
    if (policy.contains("cryptoType") && !typeSupported(s, scsi::u32At(policy, "cryptoType", 0)))
        return MX_SEC_TYPE_NOT_SUPPORTED;
    for (const json& p : arrayAt(policy, "eluns")) {
        // Each named eLUN must already exist. The policy creates no eLUNs.
        json* elun = elunMutable(model, textAt(p, "id"));
        if (!elun)
            return MX_SEC_NO_SUCH_ELUN;
        if (p.contains("encryptionType") && !typeSupported(s, scsi::u32At(p, "encryptionType", 0)))
            return MX_SEC_TYPE_NOT_SUPPORTED;
        std::string key = textAt(p, "keyId");
        if (!key.empty() && !keyKnown(s, key))
            return MX_SEC_NO_SUCH_KEY;
        // Asking to associate with no key given is allowed only when the eLUN already has one.
        if (boolAt(p, "associate") && key.empty() && textAt(*elun, "keyId").empty())
            return MX_SEC_NO_KEY;
        if (elunMigrating(model, *elun, now))
            return MX_SEC_BAD_ELUN_STATE;
    }
    if (policy.contains("cryptoType"))
        s["cryptoType"] = scsi::u32At(policy, "cryptoType", 0);
    for (const json& p : arrayAt(policy, "eluns")) {
        // The first pass proved every ID exists, so the pointer is not null here.
        json& elun = *elunMutable(model, textAt(p, "id"));
        if (p.contains("encryptionType"))
            elun["encryptionType"] = scsi::u32At(p, "encryptionType", 0);
        // A missing or false "associate" removes the eLUN's key. When "associate" is true and no
        // key is given, the existing key is kept.
        if (!boolAt(p, "associate"))
            elun.erase("keyId");
        else if (!textAt(p, "keyId").empty())
            elun["keyId"] = textAt(p, "keyId");
    }
    return 0;
}

int getPolicy(const Model& model, const json&, json& out)
{
    // The output has the shape applyPolicy() reads, with "associate" true exactly when the eLUN
    // has a key.
    json policy = {{"cryptoType", scsi::u32At(section(model), "cryptoType", 0)}, {"eluns", json::array()}};
    for (const json& e : elunsOf(model)) {
        json p = {{"id", textAt(e, "id")}, {"associate", !textAt(e, "keyId").empty()},
                  {"encryptionType", scsi::u32At(e, "encryptionType", 0)}};
        if (!textAt(e, "keyId").empty())
            p["keyId"] = textAt(e, "keyId");
        policy["eluns"].push_back(p);
    }
    out["policy"] = policy;
    return 0;
}

namespace {

bool randomBytes(uint8_t* data, size_t size)
{
    size_t got = 0;
    while (got < size) {
        // getrandom may return fewer bytes than asked, so the loop continues from where it
        // stopped, and an interrupted call is retried.
        ssize_t n = getrandom(data + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

int hexDigit(char c)
{
    // Accepts upper- and lowercase digits; returns -1 for anything else.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Key strengths are in bits.
bool validStrength(uint64_t s) { return s == 128 || s == 256 || s == 512; }

}  // namespace

int createServerKey(ModelEdit& model, const json& in, json& out)
{
    uint64_t strength = inputUnsigned(in, "strength", 512);
    if (!validStrength(strength))
        return MX_ERR_INVALID_ARG;
    json& keys = listMutable(sectionMutable(model), "serverKeys");
    std::string id;
    // Twelve random bytes give 24 uppercase hex digits after "SK-". A new identifier is drawn
    // whenever it collides with a key in the model.
    uint8_t idBytes[12];
    do {
        if (!randomBytes(idBytes, sizeof idBytes))
            return MX_ERR_GENERIC;
        static const char digits[] = "0123456789ABCDEF";
        id = "SK-";
        for (uint8_t b : idBytes) {
            id += digits[b >> 4];
            id += digits[b & 15];
        }
    } while (findIn(keys, "id", id));
    // Material is strength / 8 bytes, e.g. 64 bytes for the default 512.
    std::vector<uint8_t> material(strength / 8);
    if (!randomBytes(material.data(), material.size()))
        return MX_ERR_GENERIC;
    // The material is written to the secret store before the model entry is added, so a failed
    // update leaves no key in the model. The buffer is wiped either way.
    int status = secrets::update([&](secrets::Store& store) {
        store.set(kKeyNs, id, static_cast<uint32_t>(strength), material.data(), material.size());
        return 0;
    });
    secrets::wipeBytes(material.data(), material.size());
    if (status)
        return status;
    keys.push_back({{"id", id}, {"strength", strength}, {"origin", "generated"}, {"createdMs", nowMs()}});
    out["keyId"] = id;
    return 0;
}

int installServerKeys(ModelEdit& model, const json& in, json&)
{
    const json& list = inputArray(in, "keys");
    if (list.empty())
        return MX_SEC_BAD_FILE;
    json& keys = listMutable(sectionMutable(model), "serverKeys");
    // The destructor wipes each parsed key's material on every exit path, including the early
    // returns below.
    struct Key {
        std::string id;
        uint64_t strength;
        std::vector<uint8_t> material;
        ~Key() { secrets::wipeBytes(material.data(), material.size()); }
    };
    std::vector<Key> parsed;
    for (const json& k : list) {
        if (!k.is_object())
            throw BadInput("key");
        Key key{inputText(k, "id"), inputUnsigned(k, "strength", 512), {}};
        std::string hex = inputText(k, "material");
        // The hex text must hold two digits per byte, i.e. strength / 4 characters; e.g. 256 bits
        // needs 64. The ID must fit the keyId field of MX_SERVER_KEY_ENTRY.
        bool ok = validStrength(key.strength) && hex.size() == key.strength / 4 && !key.id.empty() &&
                  key.id.size() < sizeof(MX_SERVER_KEY_ENTRY::keyId);
        for (size_t i = 0; ok && i < hex.size(); i += 2) {
            int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
            ok = hi >= 0 && lo >= 0;
            key.material.push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
        // The hex text is wiped whether or not it parsed.
        secrets::wipeBytes(hex.data(), hex.size());
        if (!ok)
            return MX_SEC_BAD_FILE;
        // An ID already in the model gives MX_SEC_KEY_EXISTS; a duplicate within this batch gives
        // MX_SEC_BAD_FILE.
        if (findIn(keys, "id", key.id))
            return MX_SEC_KEY_EXISTS;
        for (const Key& p : parsed)
            if (p.id == key.id)
                return MX_SEC_BAD_FILE;
        parsed.push_back(std::move(key));
    }
    // All keys are parsed and checked before any is stored, and they are stored in a single
    // update, so the batch is installed whole or not at all.
    int status = secrets::update([&](secrets::Store& store) {
        for (const Key& k : parsed)
            store.set(kKeyNs, k.id, static_cast<uint32_t>(k.strength), k.material.data(), k.material.size());
        return 0;
    });
    if (status)
        return status;
    for (const Key& k : parsed)
        keys.push_back({{"id", k.id}, {"strength", k.strength}, {"origin", "installed"}, {"createdMs", nowMs()}});
    return 0;
}

int listServerKeys(const Model& model, const json&, json& out)
{
    out["keys"] = json::array();
    for (const json& k : arrayAt(section(model), "serverKeys"))
        out["keys"].push_back({{"id", textAt(k, "id")}, {"strength", scsi::u32At(k, "strength", 0)}});
    return 0;
}

int listServerKeyAttributes(const Model& model, const json& in, json& out)
{
    // The key must be in the model. The secret store is loaded only to report whether its material
    // is present.
    std::string id = inputText(in, "key");
    const json& s = section(model);
    const json* k = findIn(arrayAt(s, "serverKeys"), "id", id);
    if (!k)
        return MX_SEC_NO_SUCH_KEY;
    secrets::Store store;
    if (int status = store.load())
        return status;
    std::string used;
    // Lists every eLUN using this key, joined by ", "; e.g. "e1, e2", or "none" when no eLUN uses
    // it.
    for (const json& e : elunsOf(model))
        if (textAt(e, "keyId") == id)
            used += (used.empty() ? "" : ", ") + textAt(e, "id");
    out["attributes"] = json::array({
        {{"name", "Key Strength"}, {"value", std::to_string(scsi::u32At(*k, "strength", 0)) + "-bit"}},
        {{"name", "Origin"}, {"value", textAt(*k, "origin")}},
        {{"name", "State"}, {"value", store.has(kKeyNs, id) ? "Active" : "Missing from key store"}},
        {{"name", "Used By"}, {"value", used.empty() ? std::string("none") : used}},
    });
    return 0;
}

int getVdnSecInfo(const Model& model, const json&, json& out)
{
    // Fields missing from "security" are reported as 0 or empty text.
    const json& info = objectAt(section(model), "security");
    out["major"] = scsi::u32At(info, "major", 0);
    out["minor"] = scsi::u32At(info, "minor", 0);
    out["interface"] = scsi::u32At(info, "interface", 0);
    out["hostId"] = textAt(info, "hostId");
    return 0;
}

void reboot(ModelEdit& model)
{
    // Read through the const view first, so a host with no section is not given an empty one by
    // sectionMutable().
    const json& s = model.hostSection(kSection);
    if (!s.is_object() || !boolAt(objectAt(s, "keyManager"), "initialized"))
        return;
    sectionMutable(model)["keyManager"]["initialized"] = false;
}

}  // namespace mx::crypto
