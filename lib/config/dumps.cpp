// Dumps and the firmware event log (FAT). The host state keeps the dump settings:
//   "dumps": {"directory": "datastore1/dumps",   // under /vmfs/volumes of the host directory
//             "retentionCount": 5,               // files kept per adapter (1 to 20)
//             "sequence": 12}                    // number of the last dump file written
// Dump files are real files of the dump directory, named <adapter>_<sequence>.<kind>
// (dmp, core, efd, fat), so that the names of one adapter sort oldest first; after each
// dump the adapter's oldest files beyond the retention count are removed.
// An adapter's event-log configuration lives in its "fat" section:
//   "fat": {"maxLogEntries": 1024, "logEntrySize": 64, "logType": "ExtFAT",
//           "modesPerModule": 2,                 // optional: what the adapter reports
//           "modules": [{"name": "fcoe", "modes": [{"name": "ram", "portMask": 15,
//                        "funcMask": 15, "traceLevel": 9}, ...]}, ...],  // absent: defaults
//           "logEntries": 37,                    // entries in the log now (0: an EFD is empty)
//           "valid": true}                       // false: no valid FAT data to retrieve
// An adapter without that section has the event log when feature 400 or 201 is 1.
// File names that reach the file system are plain names (no "/", no "..", bounded), and
// the dump directory is resolved and checked to stay under its base on every use.
#include "lib/config/config_ops.h"
#include "lib/core/attrs.h"
#include "lib/core/clock.h"
#include "lib/core/model.h"
#include "lib/core/storage.h"
#include "mgmt/mx_config.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace mx::config {

namespace {

constexpr const char* kBase = "/vmfs/volumes";
constexpr uint32_t kDefaultRetention = 5;
constexpr size_t kMaxDirectoryText = 255;

std::string textOf(const json& value)
{
    return value.is_string() ? value.get<std::string>() : value.is_null() ? std::string() : value.dump();
}

// Returns the host state's "dumps" object, or a shared empty object when it is missing or not an
// object. Both lookups in a caller return the same object, so comparing a found iterator with a
// second call's end() is valid.
const json& dumpSettings(const Model& model)
{
    static const json empty = json::object();
    const json& state = model.hostState();
    auto it = state.find("dumps");
    return it != state.end() && it->is_object() ? *it : empty;
}

// Creates the "dumps" object, or replaces a non-object value with an empty one, so callers can
// assign keys straight into it.
json& dumpSettingsMutable(ModelEdit& model)
{
    json& state = model.hostStateMutable();
    json& s = state["dumps"];
    if (!s.is_object())
        s = json::object();
    return s;
}

// A stored count outside MX_DUMP_RETENTION_MIN..MX_DUMP_RETENTION_MAX is not used; the default of
// 5 takes its place. For example, a stored 0 or 40 reads back as 5.
uint32_t retentionCount(const Model& model)
{
    uint64_t n = kDefaultRetention;
    auto it = dumpSettings(model).find("retentionCount");
    if (it != dumpSettings(model).end())
        jsonNumber(*it, n);
    return n >= MX_DUMP_RETENTION_MIN && n <= MX_DUMP_RETENTION_MAX ? static_cast<uint32_t>(n) : kDefaultRetention;
}

// Resolves symlinks, "." and ".." with realpath and frees the buffer realpath allocates. Returns
// empty when the path does not exist or cannot be resolved.
std::string realPath(const std::string& path)
{
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r)
        return {};
    std::string out(r);
    std::free(r);
    return out;
}

// Whether `path` resolves to a directory inside the base (or the base itself with `orBase`).
bool directoryUnderBase(const std::string& path, bool orBase = false)
{
    // Both sides are resolved, so a symlink under the base that points elsewhere is judged by
    // where it leads.
    std::string base = realPath(hostPath(kBase));
    std::string real = realPath(path);
    if (base.empty() || real.empty())
        return false;
    struct stat st;
    if (::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (real == base)
        return orBase;
    // Compares against base plus "/" so that a sibling such as "/vmfs/volumesX" does not count as
    // inside "/vmfs/volumes".
    return real.compare(0, base.size() + 1, base + "/") == 0;
}

// The directory text of setdumpdirectory made canonical: components joined by "/",
// empty when it names nothing or climbs out ("." or ".." components).
std::string canonicalDirectory(const std::string& text)
{
    if (text.size() > kMaxDirectoryText || text.find('\0') != std::string::npos)
        return {};
    std::string out, part;
    // Runs one step past the end so the last component is flushed. For example,
    // "datastore1//dumps/" yields "datastore1/dumps", because empty parts from repeated, leading
    // or trailing slashes are dropped.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '/') {
            part.push_back(text[i]);
            continue;
        }
        if (part == "." || part == "..")
            return {};
        if (!part.empty())
            out += (out.empty() ? "" : "/") + part;
        part.clear();
    }
    return out;
}

// The dump directory of this host, checked: 70 when none is set, 178 when it cannot be
// opened (gone, no directory, or resolving outside its base).
int dumpDirectory(const Model& model, std::string& path)
{
    auto it = dumpSettings(model).find("directory");
    if (it == dumpSettings(model).end() || !it->is_string() || it->get<std::string>().empty())
        return MX_ERR_DUMP_DIR_NOT_SET;
    std::string dir = canonicalDirectory(it->get<std::string>());
    if (dir.empty())
        return MX_ERR_FILE_OPEN;
    path = hostPath(std::string(kBase) + "/" + dir);
    return directoryUnderBase(path) ? MX_OK : MX_ERR_FILE_OPEN;
}

// A name is accepted only if it is non-empty, shorter than MX_DUMP_NAME_SIZE, and has no "/", no
// "..", and no NUL. Such a name joined to the dump directory cannot leave that directory.
bool plainFileName(const std::string& name)
{
    return !name.empty() && name.size() < MX_DUMP_NAME_SIZE && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

// The regular files of a directory, sorted by name.
int listFiles(const std::string& dir, std::vector<std::string>& names)
{
    // Appends to `names` without clearing it. Callers pass an empty vector.
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return MX_ERR_FILE_OPEN;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        struct stat st;
        // fstatat with AT_SYMLINK_NOFOLLOW skips symlinks along with directories and other
        // non-regular entries. Names too long for a list record are also skipped.
        if (name == "." || name == ".." || ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || name.size() >= MX_DUMP_NAME_SIZE)
            continue;
        names.push_back(std::move(name));
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return MX_OK;
}

// The name that starts an adapter's dump files: its model name, kept to letters, digits
// and dashes.
std::string adapterTag(const PortRef& ref)
{
    std::string tag;
    // Every character other than a letter, digit or dash becomes a dash. For example, "LPe 31002"
    // gives "LPe-31002", and an adapter with no name at index 3 gives "adapter3".
    for (char c : textOf(ref.adapter->value("name", json())))
        tag.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '-');
    return tag.empty() ? "adapter" + std::to_string(ref.adapterIndex) : tag;
}

// Whether `name` is a dump file of the adapter `tag`: tag_NNNNNN.ext.
bool adapterFile(const std::string& name, const std::string& tag)
{
    // The shortest match is the tag, "_", six digits and "." (tag length + 8). For example,
    // "LPe-1_000013.dmp" matches the tag "LPe-1", but "LPe-10_000013.dmp" does not.
    if (name.size() < tag.size() + 8 || name.compare(0, tag.size() + 1, tag + "_") != 0)
        return false;
    size_t at = tag.size() + 1;
    for (size_t i = 0; i < 6; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[at + i])))
            return false;
    return name[at + 6] == '.';
}

// Writes a file of the directory completely under a temporary name, then renames it into
// place: a reader never sees half a dump.
int writeDumpFile(const std::string& dir, const std::string& name, const std::string& bytes)
{
    // The temporary name starts with "." and holds ".new." plus the process id. getDumpFileNames
    // filters it out by that shape, and O_EXCL makes a leftover with the same name fail rather
    // than be reused.
    std::string tmp = dir + "/." + name + ".new." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd < 0)
        return MX_ERR_FILE_OPEN;
    bool ok = storage::writeAll(fd, bytes);
    // A close failure also counts as a failed write, because buffered data may not have reached
    // the file.
    ok = ::close(fd) == 0 && ok;
    // rename replaces an existing file of the same name in one step. On any failure the temporary
    // file is removed so no partial file is left behind.
    if (!ok || ::rename(tmp.c_str(), (dir + "/" + name).c_str()) != 0) {
        ::unlink(tmp.c_str());
        return MX_ERR_MODEL_WRITE;
    }
    return MX_OK;
}

// Removes the adapter's oldest dump files beyond `keep`.
void prune(const std::string& dir, const std::string& tag, uint32_t keep)
{
    // `mine` keeps the sorted order from listFiles, so the earliest sequence numbers come first.
    std::vector<std::string> names, mine;
    if (listFiles(dir, names) != MX_OK)
        return;
    for (auto& n : names)
        if (adapterFile(n, tag))
            mine.push_back(n);
    // Removes the first mine.size() - keep entries. For example, with 7 files and keep 5, only
    // indexes 0 and 1 are unlinked; with 5 or fewer files, nothing is removed.
    for (size_t i = 0; i + keep < mine.size(); ++i)
        ::unlink((dir + "/" + mine[i]).c_str());
}

bool featureIs(const PortRef& ref, uint32_t feature, uint64_t wanted)
{
    // Reads the merged "features" section keyed by the decimal feature number. A missing key or a
    // value that is not numeric gives false.
    json features = mergedSection(ref, "features");
    auto it = features.find(std::to_string(feature));
    uint64_t value = 0;
    return it != features.end() && jsonNumber(*it, value) && value == wanted;
}

// Gives the adapter's "fat" object, or a shared empty object, so lookups of absent keys fall back
// to their defaults.
const json& fatSection(const PortRef& ref)
{
    static const json empty = json::object();
    auto it = ref.adapter->find("fat");
    return it != ref.adapter->end() && it->is_object() ? *it : empty;
}

bool hasEventLog(const PortRef& ref)
{
    // Presence of a "fat" key is enough, whatever its type.
    return ref.adapter->contains("fat") || featureIs(ref, MX_FEATURE_DOWNLOAD_REBOOT_OK, 1) ||
           featureIs(ref, MX_FEATURE_DOWNLOAD_EXTENDED_2, 1);
}

// Returns `fallback` when the key is absent; otherwise returns whatever jsonNumber reads into it.
uint64_t fatNumber(const json& fat, const char* key, uint64_t fallback)
{
    uint64_t n = fallback;
    if (auto it = fat.find(key); it != fat.end())
        jsonNumber(*it, n);
    return n;
}

// Six modules, each with a "ram" mode at MX_TRACE_ERROR and a "uart" mode at MX_TRACE_FATAL, with
// both masks set to 15. These are also what setDefaultLoggingConfig restores.
json defaultModules()
{
    json modules = json::array();
    for (const char* name : {"mgmt", "fcoe", "iscsi", "nic", "roce", "dcbx"})
        modules.push_back({{"name", name},
                           {"modes", json::array({{{"name", "ram"}, {"portMask", 15}, {"funcMask", 15}, {"traceLevel", MX_TRACE_ERROR}},
                                                  {{"name", "uart"}, {"portMask", 15}, {"funcMask", 15}, {"traceLevel", MX_TRACE_FATAL}}})}});
    return modules;
}

// Returns a copy, so a caller's edits change nothing until they are stored back, as
// editableModules does.
json modulesOf(const PortRef& ref)
{
    const json& fat = fatSection(ref);
    auto it = fat.find("modules");
    return it != fat.end() && it->is_array() ? *it : defaultModules();
}

// Compares case-insensitively; different lengths never match. For example, "RAM" matches "ram".
bool sameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The text of a dump: what the adapter is and holds, then its model section.
std::string dumpText(const PortRef& ref, const std::string& kind, const std::string& detail)
{
    json hba = mergedSection(ref, "hba");
    std::string text = "adapter dump\nadapter: " + textOf(ref.adapter->value("name", json())) +
                       "\nmodel: " + textOf(hba.value("model", json())) +
                       "\nserial: " + textOf(hba.value("serialNumber", json())) +
                       "\nfirmware: " + textOf(hba.value("firmwareVersion", json())) + "\nkind: " + kind +
                       "\ntime: " + std::to_string(nowMs()) + "\n" + detail + "--\n";
    // The adapter's JSON is indented one space per level. It is cut so that header, body and the
    // final newline total at most MX_DUMP_FILE_MAX, the largest size getDumpFile will read back.
    std::string body = ref.adapter->dump(1);
    if (text.size() + body.size() + 1 > MX_DUMP_FILE_MAX)
        body.resize(MX_DUMP_FILE_MAX - text.size() - 1);
    return text + body + "\n";
}

// Writes one dump file of the port's adapter and prunes the adapter's files.
int writeDump(ModelEdit& model, const PortRef& ref, const std::string& ext, const std::string& kind,
              const std::string& detail)
{
    std::string dir;
    if (int status = dumpDirectory(model, dir))
        return status;
    json& settings = dumpSettingsMutable(model);
    uint64_t seq = 0;
    if (auto it = settings.find("sequence"); it != settings.end())
        jsonNumber(*it, seq);
    // Advances the stored number cyclically through 1..999999. For example, 12 becomes 13 and
    // 999999 becomes 1. An absent sequence starts at 1.
    seq = seq % 999999 + 1;
    char number[8];
    // Six zero-padded digits, the form adapterFile expects. The buffer holds six digits plus the
    // terminator.
    std::snprintf(number, sizeof number, "%06u", static_cast<unsigned>(seq));
    std::string tag = adapterTag(ref);
    std::string name = tag + "_" + number + "." + ext;
    if (int status = writeDumpFile(dir, name, dumpText(ref, kind, detail)))
        return status;
    // The new sequence is stored only after the file is in place, so a failed write does not use
    // up a number.
    settings["sequence"] = seq;
    // Pruning runs after the new file exists, so the new file counts toward the retention limit.
    prune(dir, tag, retentionCount(model));
    return MX_OK;
}

// Resolves the request's port and reports MX_ERR_NO_SUCH_ADAPTER through `status` when there is
// none. Callers test `status` before using the reference.
PortRef dumpPort(ModelEdit& model, const json& in, int& status)
{
    PortRef ref = inputPort(model, in);
    status = ref ? MX_OK : MX_ERR_NO_SUCH_ADAPTER;
    return ref;
}

// Lowercase digits. hexValue on the client side accepts only this case.
const char kHex[] = "0123456789abcdef";

}  // namespace

// ---- dump settings --------------------------------------------------------------------

int getDumpRetentionCount(const Model& model, const json&, json& out)
{
    // Reports the effective count, so a stored value out of range reads as the default.
    out["count"] = retentionCount(model);
    return MX_OK;
}

int setDumpRetentionCount(ModelEdit& model, const json& in, json&)
{
    // The count is stored only when it is in range; anything else leaves the previous value
    // untouched.
    uint32_t count = inputUint(in, "count");
    if (count < MX_DUMP_RETENTION_MIN || count > MX_DUMP_RETENTION_MAX)
        return MX_ERR_INVALID_ARG;
    dumpSettingsMutable(model)["retentionCount"] = count;
    return MX_OK;
}

int getDumpDirectory(const Model& model, const json&, json& out)
{
    auto it = dumpSettings(model).find("directory");
    if (it == dumpSettings(model).end() || !it->is_string() || it->get<std::string>().empty())
        return MX_ERR_DUMP_DIR_NOT_SET;
    // Returns the stored relative text under the base prefix, without checking that the directory
    // still exists.
    out["directory"] = std::string(kBase) + "/" + it->get<std::string>();
    return MX_OK;
}

int setDumpDirectory(ModelEdit& model, const json& in, json&)
{
    // A host whose volumes base does not resolve to a directory cannot hold any dump directory, so
    // the request is refused before the input is read.
    if (!directoryUnderBase(hostPath(kBase), true))
        return MX_ERR_NOT_SUPPORTED;  // a host without the volumes base keeps no dump directory
    std::string text = inputText(in, "directory");
    std::string dir = canonicalDirectory(text);
    // An empty canonical form is reported as an invalid argument when the text is too long or
    // contains "..". Otherwise, for example with a "." component, only slashes, or an empty text,
    // it is reported as unopenable.
    if (dir.empty())
        return text.size() > kMaxDirectoryText || text.find("..") != std::string::npos ? MX_ERR_INVALID_ARG
                                                                                       : MX_ERR_DUMP_DIR_UNOPENABLE;
    // The directory is read back as "/vmfs/volumes/<dir>" into a 256-byte buffer: a name
    // that would not fit there is refused rather than stored and then unreadable.
    if (std::string(kBase).size() + 1 + dir.size() > kMaxDirectoryText)
        return MX_ERR_INVALID_ARG;
    // The directory must already exist and resolve inside the base. Only the canonical relative
    // form is stored, and dumpDirectory checks it again on every use.
    if (!directoryUnderBase(hostPath(std::string(kBase) + "/" + dir)))
        return MX_ERR_DUMP_DIR_UNOPENABLE;
    dumpSettingsMutable(model)["directory"] = dir;
    return MX_OK;
}

// ---- dump files -----------------------------------------------------------------------

int getDumpFileNames(const Model& model, const json&, json& out)
{
    std::string dir;
    if (int status = dumpDirectory(model, dir))
        return status;
    std::vector<std::string> names;
    if (int status = listFiles(dir, names))
        return status;
    // Hides the temporary files that writeDumpFile creates while a dump is being written.
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.' && n.find(".new.") != std::string::npos; }),
                names.end());
    out["names"] = names;
    return MX_OK;
}

int getDumpFile(const Model& model, const json& in, json& out)
{
    // The name is checked before any path is built, so it cannot reach outside the dump directory.
    std::string name = inputText(in, "name");
    if (!plainFileName(name))
        return MX_ERR_INVALID_ARG;
    std::string dir;
    if (int status = dumpDirectory(model, dir))
        return status;
    // O_NONBLOCK keeps open from hanging on a FIFO, which the following fstat then rejects.
    // O_NOFOLLOW refuses a symlink in the last component.
    int fd = ::open((dir + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return MX_ERR_FILE_OPEN;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(MX_DUMP_FILE_MAX)) {
        ::close(fd);
        return MX_ERR_FILE_READ;
    }
    std::string hex;
    // 64 KiB chunks. Every byte becomes two lowercase hex digits, so a file of MX_DUMP_FILE_MAX
    // bytes gives twice that many characters.
    char buf[65536];
    int status = MX_OK;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // Checks the size again while reading, in case the file grows past MX_DUMP_FILE_MAX after
        // the fstat. A read error also ends the loop.
        if (n < 0 || hex.size() / 2 + static_cast<size_t>(n) > MX_DUMP_FILE_MAX) {
            status = MX_ERR_FILE_READ;
            break;
        }
        if (n == 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            hex.push_back(kHex[static_cast<uint8_t>(buf[i]) >> 4]);
            hex.push_back(kHex[static_cast<uint8_t>(buf[i]) & 15]);
        }
    }
    ::close(fd);
    // On failure, "data" is left unset rather than partly filled.
    if (status == MX_OK)
        out["data"] = std::move(hex);
    return status;
}

int deleteDumpFiles(ModelEdit& model, const json& in, json&)
{
    int status;
    // The adapter is resolved first, so the directory is consulted only for an adapter that
    // exists.
    PortRef ref = dumpPort(model, in, status);
    if (status)
        return status;
    std::string dir;
    if ((status = dumpDirectory(model, dir)))
        return status;
    std::vector<std::string> names;
    if ((status = listFiles(dir, names)))
        return status;
    std::string tag = adapterTag(ref);
    // Only this adapter's tag_NNNNNN.ext files are removed. A file already gone (ENOENT) is
    // ignored, while any other unlink failure stops at once and leaves the remaining files in
    // place.
    for (auto& n : names)
        if (adapterFile(n, tag) && ::unlink((dir + "/" + n).c_str()) != 0 && errno != ENOENT)
            return MX_ERR_GENERIC;
    return MX_OK;
}

// ---- dumps ----------------------------------------------------------------------------

int generateDump(ModelEdit& model, const json& in, json&)
{
    int status;
    PortRef ref = dumpPort(model, in, status);
    // A plain dump needs no feature check, and its detail section is empty.
    return status ? status : writeDump(model, ref, "dmp", "dump", "");
}

int generateCoreDump(ModelEdit& model, const json& in, json&)
{
    int status;
    PortRef ref = dumpPort(model, in, status);
    if (status)
        return status;
    // Core dumps need feature MX_FEATURE_DUMP_CORE to be exactly 1.
    if (!featureIs(ref, MX_FEATURE_DUMP_CORE, 1))
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    // The options the firmware's core dump knows; any other word is refused.
    std::string options = inputText(in, "options");
    static const char* const kKnown[] = {"dump", "dead", "full", "mini", "noreset"};
    size_t at = 0;
    // Splits on single spaces and skips the empty words that doubled spaces produce. For example,
    // "full  noreset" passes, and "full x" is refused at "x". An empty option string is accepted.
    while (at < options.size()) {
        size_t end = options.find(' ', at);
        std::string word = options.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!word.empty() && std::none_of(std::begin(kKnown), std::end(kKnown), [&](const char* k) { return word == k; }))
            return MX_ERR_INVALID_ARG;
        at = end == std::string::npos ? options.size() : end + 1;
    }
    return writeDump(model, ref, "core", "core", "options: " + options + "\n");
}

int generateEfdDump(ModelEdit& model, const json& in, json&)
{
    int status;
    PortRef ref = dumpPort(model, in, status);
    if (status)
        return status;
    if (!hasEventLog(ref))
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    uint32_t mode = inputUint(in, "snapshot");
    // Snapshot values above MX_EFD_SNAPSHOT_RAM are refused, and any nonzero flags are refused.
    if (mode > MX_EFD_SNAPSHOT_RAM || inputUint(in, "flags") != 0)
        return MX_ERR_INVALID_ARG;
    // An adapter whose "fat" section has no logEntries, or has 0, has nothing to dump.
    uint64_t entries = fatNumber(fatSection(ref), "logEntries", 0);
    if (entries == 0)
        return MX_ERR_DUMP_NO_EFD_ENTRIES;
    return writeDump(model, ref, "efd", "efd",
                     std::string("snapshot: ") + (mode == MX_EFD_SNAPSHOT_RAM ? "ram" : "flash") +
                         "\nlog entries: " + std::to_string(entries) + "\n");
}

int retrieveFATDump(ModelEdit& model, const json& in, json&)
{
    int status;
    PortRef ref = dumpPort(model, in, status);
    if (status)
        return status;
    if (!hasEventLog(ref))
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    const json& fat = fatSection(ref);
    // "valid" defaults to true when absent, but "logEntries" must be present.
    if (!fat.contains("logEntries") || !fat.value("valid", true))
        return MX_ERR_DUMP_NO_FAT_DATA;
    return writeDump(model, ref, "fat", "fat", "log entries: " + std::to_string(fatNumber(fat, "logEntries", 0)) + "\n");
}

// ---- the event-log configuration ------------------------------------------------------------

int getEventLogConfig(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (!hasEventLog(ref))
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    const json& fat = fatSection(ref);
    // Defaults of 1024 entries of 64 bytes, 2 modes per module and "ExtFAT" apply key by key where
    // the "fat" section lacks them.
    out["maxLogEntries"] = fatNumber(fat, "maxLogEntries", 1024);
    out["logEntrySize"] = fatNumber(fat, "logEntrySize", 64);
    out["modesPerModule"] = fatNumber(fat, "modesPerModule", 2);
    out["logType"] = textOf(fat.value("logType", json("ExtFAT")));
    out["modules"] = modulesOf(ref);
    return MX_OK;
}

namespace {

// The port's adapter with its module list made its own, for a change.
json* editableModules(ModelEdit& model, const json& in, int& status)
{
    // Returns nullptr with `status` set when the port is unknown or has no event log. Otherwise
    // returns a pointer into the adapter's "fat.modules", valid until that adapter's JSON is
    // changed again.
    PortRef ref = inputPort(model, in);
    status = !ref ? MX_ERR_NO_SUCH_ADAPTER : !hasEventLog(ref) ? MX_ERR_FUNCTION_NOT_SUPPORTED : MX_OK;
    if (status)
        return nullptr;
    // The list, or the defaults when none is stored, is read from the port before the adapter is
    // taken for writing, then stored as the adapter's own "modules". A later edit through the
    // pointer therefore changes the model.
    json modules = modulesOf(ref);
    json& adapter = model.adapterMutable(ref.adapterIndex);
    json& fat = adapter["fat"];
    if (!fat.is_object())
        fat = json::object();
    fat["modules"] = std::move(modules);
    return &fat["modules"];
}

bool levelValid(uint32_t level) { return level >= MX_TRACE_DISABLE && level <= MX_TRACE_ALWAYS; }

}  // namespace

int setEventLogModule(ModelEdit& model, const json& in, json&)
{
    // Fields left out of the request default to MX_FAT_UNCHANGED and are not written.
    uint32_t portMask = inputUint(in, "portMask", MX_FAT_UNCHANGED);
    uint32_t funcMask = inputUint(in, "funcMask", MX_FAT_UNCHANGED);
    uint32_t level = inputUint(in, "traceLevel", MX_FAT_UNCHANGED);
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    // Function masks may use 8 bits only when feature MX_FEATURE_FAT_FUNCMASK_8BIT is 1; otherwise
    // they use 4 bits. For example, 0x1F is refused without that feature, and port masks never go
    // above 0xF.
    uint32_t funcMax = featureIs(ref, MX_FEATURE_FAT_FUNCMASK_8BIT, 1) ? 0xFF : 0xF;
    // All checks run before editableModules, which writes the module list into the adapter.
    if ((portMask != MX_FAT_UNCHANGED && portMask > 0xF) || (funcMask != MX_FAT_UNCHANGED && funcMask > funcMax) ||
        (level != MX_FAT_UNCHANGED && !levelValid(level)))
        return MX_ERR_INVALID_ARG;
    int status;
    json* modules = editableModules(model, in, status);
    if (!modules)
        return status;
    std::string moduleName = inputText(in, "module"), modeName = inputText(in, "mode");
    // Module and mode names match case-insensitively. Only the first matching mode of the first
    // module that contains one is changed.
    for (json& module : *modules) {
        if (!module.is_object() || !sameText(textOf(module.value("name", json())), moduleName))
            continue;
        for (json& mode : module["modes"]) {
            if (!mode.is_object() || !sameText(textOf(mode.value("name", json())), modeName))
                continue;
            if (portMask != MX_FAT_UNCHANGED)
                mode["portMask"] = portMask;
            if (funcMask != MX_FAT_UNCHANGED)
                mode["funcMask"] = funcMask;
            if (level != MX_FAT_UNCHANGED)
                mode["traceLevel"] = level;
            return MX_OK;
        }
    }
    return MX_ERR_INVALID_ARG;  // no such module or mode: nothing is saved
}

int setDefaultLoggingConfig(ModelEdit& model, const json& in, json&)
{
    int status;
    json* modules = editableModules(model, in, status);
    if (!modules)
        return status;
    *modules = defaultModules();
    return MX_OK;
}

int setEventLogTraceLevel(ModelEdit& model, const json& in, json&)
{
    uint32_t level = inputUint(in, "traceLevel");
    bool uart = inputBool(in, "uart"), ram = inputBool(in, "ram");
    // At least one of uart or ram must be chosen.
    if (!levelValid(level) || (!uart && !ram))
        return MX_ERR_INVALID_ARG;
    int status;
    json* modules = editableModules(model, in, status);
    if (!modules)
        return status;
    // Sets the level on every mode named "uart" or "ram" (in any case), according to the flags, in
    // every module. Entries without a "modes" array are skipped.
    for (json& module : *modules)
        if (module.is_object() && module.contains("modes") && module["modes"].is_array())
            for (json& mode : module["modes"]) {
                std::string name = mode.is_object() ? textOf(mode.value("name", json())) : "";
                if ((uart && sameText(name, "uart")) || (ram && sameText(name, "ram")))
                    mode["traceLevel"] = level;
            }
    return MX_OK;
}

// Used by the wrappers below: this host's checked dump directory.
int localDumpDirectory(std::string& path) { return dumpDirectory(readModel(), path); }
// Exposes the checks of this file to the library wrappers below, which run outside the anonymous
// namespace.
bool isPlainDumpFileName(const std::string& name) { return plainFileName(name); }
int writeLocalDumpFile(const std::string& dir, const std::string& name, const std::string& bytes)
{
    return writeDumpFile(dir, name, bytes);
}

}  // namespace mx::config

// ---- the library's calls ------------------------------------------------------------------

namespace {

// Compares every byte with a value-initialised address, so only an all-zero address counts.
bool zeroAddress(const MX_WWN& a)
{
    static const MX_WWN zero{};
    return std::memcmp(&a, &zero, sizeof a) == 0;
}

// An all-zero address leaves out the "adapter" key, leaving the choice of adapter to the
// operation's own handling.
mx::json request(const MX_WWN& address)
{
    mx::json in = mx::json::object();
    if (!zeroAddress(address))
        in["adapter"] = mx::addrText(address);
    return in;
}

// For calls whose answer carries nothing but the status: the output is discarded.
MX_STATUS simpleCall(const mx::OpDef& op, const MX_WWN& proxy, mx::json in)
{
    return mx::guard([&]() -> int {
        mx::json out;
        return mx::call(op, &proxy, in, out);
    });
}

// Zero-fills the destination and copies at most size - 1 bytes, so the result always ends in NUL
// and longer text is cut. `size` must be at least 1.
void copyText(char* to, size_t size, const std::string& text)
{
    std::memset(to, 0, size);
    std::memcpy(to, text.data(), std::min(text.size(), size - 1));
}

// Accepts only lowercase digits, matching kHex. Returns -1 for anything else.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

extern "C" MX_STATUS MX_GetDumpRetentionCount(MX_WWN proxy, MX_WWN address, uint32_t* count)
{
    // A null `count` is refused before any call is made. `count` is written only on success.
    if (!count)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::config::op("GetDumpRetentionCount"), &proxy, request(address), out);
        if (status == MX_OK)
            *count = mx::outU32(out, "count");
        return status;
    });
}

extern "C" MX_STATUS MX_SetDumpRetentionCount(MX_WWN proxy, MX_WWN address, uint32_t count)
{
    mx::json in = request(address);
    in["count"] = count;
    return simpleCall(mx::config::op("SetDumpRetentionCount"), proxy, std::move(in));
}

extern "C" MX_STATUS MX_GetDumpDirectoryA(MX_WWN proxy, MX_WWN address, char* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::config::op("GetDumpDirectoryA"), &proxy, request(address), out);
        if (status != MX_OK)
            return status;
        const std::string& dir = mx::outText(out, "directory");
        // The buffer must hold the text plus its terminator. For example, a 20-character directory
        // needs a size of at least 21.
        if (dir.size() >= size)
            return MX_ERR_BUFFER_TOO_SMALL;
        copyText(buffer, size, dir);
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_SetDumpDirectory(MX_WWN proxy, MX_WWN address, const char* directory)
{
    if (!directory)
        return MX_ERR_INVALID_ARG;
    mx::json in = request(address);
    in["directory"] = directory;
    return simpleCall(mx::config::op("SetDumpDirectory"), proxy, std::move(in));
}

extern "C" MX_STATUS MX_GetDumpFileNames(MX_WWN proxy, MX_WWN address, void* list)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        uint8_t* bytes = static_cast<uint8_t*>(list);
        uint32_t room;
        // The first uint32 of `list` gives, on entry, how many name records the caller has room
        // for. The same field is overwritten with the number of names found, even when they do not
        // fit, so a caller can retry with enough room.
        std::memcpy(&room, bytes, sizeof room);
        mx::json out;
        int status = mx::call(mx::config::op("GetDumpFileNames"), &proxy, request(address), out);
        if (status != MX_OK)
            return status;
        const mx::json& names = mx::outArray(out, "names");
        uint32_t count = static_cast<uint32_t>(std::min<size_t>(names.size(), UINT32_MAX));
        std::memcpy(bytes, &count, sizeof count);
        if (count > room)
            return MX_ERR_LIST_TOO_SMALL;
        // Records start at MX_DUMP_LIST_HEADER and are MX_DUMP_NAME_SIZE bytes each, every one
        // NUL-terminated.
        for (uint32_t i = 0; i < count; ++i)
            copyText(reinterpret_cast<char*>(bytes + MX_DUMP_LIST_HEADER + size_t(i) * MX_DUMP_NAME_SIZE),
                     MX_DUMP_NAME_SIZE, mx::asText(names[i]));
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_GetDumpFile(MX_WWN proxy, MX_WWN address, const char* name)
{
    if (!name || !mx::config::isPlainDumpFileName(name))
        return MX_ERR_INVALID_ARG;
    // With no proxy there is no remote host to copy from.
    if (zeroAddress(proxy))
        return MX_ERR_NOT_SUPPORTED;  // the file is in this host's dump directory already
    return mx::guard([&]() -> int {
        std::string dir;
        // The local directory is checked before the remote call, so a host without one fails
        // without fetching the data.
        if (int status = mx::config::localDumpDirectory(dir))
            return status;
        mx::json in = request(address);
        in["name"] = name;
        mx::json out;
        if (int status = mx::call(mx::config::op("GetDumpFile"), &proxy, in, out))
            return status;
        const std::string& hex = mx::outText(out, "data");
        // An odd length, non-hex characters, or more than MX_DUMP_FILE_MAX bytes are treated as a
        // malformed answer and thrown for guard to handle.
        if (hex.size() % 2 != 0 || hex.size() / 2 > MX_DUMP_FILE_MAX)
            throw mx::BadAnswer("dump file data");
        std::string bytes;
        bytes.reserve(hex.size() / 2);
        for (size_t i = 0; i < hex.size(); i += 2) {
            int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
            if (hi < 0 || lo < 0)
                throw mx::BadAnswer("dump file data");
            bytes.push_back(static_cast<char>(hi << 4 | lo));
        }
        // The file gets the same plain name on this host and replaces a file of that name through
        // writeDumpFile's rename.
        return mx::config::writeLocalDumpFile(dir, name, bytes);
    });
}

extern "C" MX_STATUS MX_DeleteDumpFiles(MX_WWN proxy, MX_WWN address)
{
    return simpleCall(mx::config::op("DeleteDumpFiles"), proxy, request(address));
}

extern "C" MX_STATUS MX_GenerateDump(MX_WWN proxy, MX_WWN address)
{
    return simpleCall(mx::config::op("GenerateDump"), proxy, request(address));
}

extern "C" MX_STATUS MX_GenerateCoreDump(MX_WWN proxy, MX_WWN address, const char* options)
{
    mx::json in = request(address);
    // A null `options` is sent as an empty string, which generateCoreDump accepts.
    in["options"] = options ? options : "";
    return simpleCall(mx::config::op("GenerateCoreDump"), proxy, std::move(in));
}

extern "C" MX_STATUS MX_GenerateEfdDump(MX_WWN proxy, MX_WWN address, uint32_t snapshotMode, uint32_t flags)
{
    mx::json in = request(address);
    in["snapshot"] = snapshotMode;
    in["flags"] = flags;
    return simpleCall(mx::config::op("GenerateEfdDump"), proxy, std::move(in));
}

extern "C" MX_STATUS MX_RetrieveFATDump2(MX_WWN proxy, MX_WWN address)
{
    return simpleCall(mx::config::op("RetrieveFATDump2"), proxy, request(address));
}

extern "C" MX_STATUS MX_Get_BE_EventLogConfigDataAll(MX_WWN proxy, MX_WWN address, MX_FAT_CONFIG* config)
{
    if (!config)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::config::op("Get_BE_EventLogConfigDataAll"), &proxy, request(address), out);
        if (status != MX_OK)
            return status;
        // Clears the whole structure first, so records beyond the ones filled and text fields the
        // answer lacks stay zero.
        std::memset(config, 0, sizeof *config);
        config->maxLogEntries = mx::outU32(out, "maxLogEntries");
        config->logEntrySize = mx::outU32(out, "logEntrySize");
        config->modesPerModule = mx::outU32(out, "modesPerModule");
        copyText(config->logType, sizeof config->logType, mx::outText(out, "logType"));
        const mx::json& modules = mx::outArray(out, "modules");
        // The count says what the adapter holds; the records filled are what fits.
        config->moduleCount = static_cast<uint32_t>(std::min<size_t>(modules.size(), UINT32_MAX));
        // Modules beyond MX_FAT_MAX_MODULES, and modes beyond MX_FAT_MAX_MODES, are not copied.
        for (size_t m = 0; m < modules.size() && m < MX_FAT_MAX_MODULES; ++m) {
            const mx::json& module = mx::asObject(modules[m]);
            copyText(config->modules[m].name, sizeof config->modules[m].name, mx::outText(module, "name"));
            const mx::json& modes = mx::outArray(module, "modes");
            for (size_t k = 0; k < modes.size() && k < MX_FAT_MAX_MODES; ++k) {
                MX_FAT_MODE& mode = config->modules[m].modes[k];
                const mx::json& from = mx::asObject(modes[k]);
                mode.portMask = mx::outU32(from, "portMask");
                mode.funcMask = mx::outU32(from, "funcMask");
                mode.traceLevel = mx::outU32(from, "traceLevel");
                copyText(mode.name, sizeof mode.name, mx::outText(from, "name"));
            }
        }
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_Set_BE_EventLogConfigDataModule(MX_WWN proxy, MX_WWN address, const MX_FAT_MODULE_SETTING* setting)
{
    if (!setting)
        return MX_ERR_INVALID_ARG;
    mx::json in = request(address);
    // strnlen bounds each name by its array, so a name filling the array without a terminator is
    // still read safely.
    in["module"] = std::string(setting->moduleName, strnlen(setting->moduleName, sizeof setting->moduleName));
    in["mode"] = std::string(setting->modeName, strnlen(setting->modeName, sizeof setting->modeName));
    in["portMask"] = setting->portMask;
    in["funcMask"] = setting->funcMask;
    in["traceLevel"] = setting->traceLevel;
    return simpleCall(mx::config::op("Set_BE_EventLogConfigDataModule"), proxy, std::move(in));
}

extern "C" MX_STATUS MX_Set_BE_DefaultLoggingConfig(MX_WWN proxy, MX_WWN address)
{
    return simpleCall(mx::config::op("Set_BE_DefaultLoggingConfig"), proxy, request(address));
}

extern "C" MX_STATUS MX_Set_BE_EventLogTraceLevel(MX_WWN proxy, MX_WWN address, uint32_t level, uint32_t uart, uint32_t ram)
{
    mx::json in = request(address);
    in["traceLevel"] = level;
    // Any nonzero value selects that output.
    in["uart"] = uart != 0;
    in["ram"] = ram != 0;
    return simpleCall(mx::config::op("Set_BE_EventLogTraceLevel"), proxy, std::move(in));
}

// ---- board semaphores ------------------------------------------------------------------------
// A lock file per board in the host's lock folder. Each acquisition opens the file anew,
// so two threads of one process exclude each other as two processes do; the holder's
// descriptor is kept per thread.

namespace {

// Maps each board number to the descriptor this thread holds locked. The descriptor is owned here
// from acquisition until release closes it.
thread_local std::map<uint32_t, int> tHeldBoards;
// Milliseconds to keep retrying, in steps of 10 ms, before acquisition gives up.
constexpr int kSemaphoreWaitMs = 120000;

}  // namespace

extern "C" MX_STATUS acquireHbaSemaphoreByBoardNumber(uint32_t board)
{
    return mx::guard([&]() -> int {
        // A thread that already holds the board fails rather than waiting on its own lock.
        if (tHeldBoards.count(board))
            return MX_ERR_GENERIC;
        mx::UniqueFd fd = mx::openLockFile("hbaboard" + std::to_string(board));
        if (!fd)
            return MX_ERR_GENERIC;
        // Polls a non-blocking flock every 10 ms, so the wait is bounded: about 12000 tries cover
        // 120000 ms. Errors other than EWOULDBLOCK or EINTR end the wait at once.
        for (int waited = 0;; waited += 10) {
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
                break;
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kSemaphoreWaitMs)
                return MX_ERR_GENERIC;
            ::usleep(10000);
        }
        // release() moves ownership out of UniqueFd so the descriptor, and with it the lock, stays
        // open after this call returns.
        tHeldBoards[board] = fd.release();
        return MX_OK;
    });
}

extern "C" MX_STATUS releaseHbaSemaphoreByBoardNumber(uint32_t board)
{
    // Only the thread that acquired a board can release it, because the descriptor is looked up in
    // this thread's own map.
    auto it = tHeldBoards.find(board);
    if (it == tHeldBoards.end())
        return MX_ERR_GENERIC;
    ::flock(it->second, LOCK_UN);
    ::close(it->second);
    // The entry is erased after the descriptor is closed, so the same thread can acquire the board
    // again.
    tHeldBoards.erase(it);
    return MX_OK;
}
