/*
 * Reads and writes the files of the host model folder: whole-file reads, the index that maps
 * adapter files to the keys of their ports, atomic replacement and new-file creation, and the
 * cleanup of leftover temporaries. readIndex first tries IndexScanner, which accepts only the
 * exact text indexText produces, and falls back to the JSON parser for any other layout; both
 * paths fill the same Index. Port keys go to and from text through portKeyText and parsePortKey,
 * and each must accept what the other writes. replaceFile and writeNewFile report failure with
 * errno set to the first error. sweep deletes whatever the index does not name.
 */
#include "lib/core/storage.h"

#include "lib/core/address.h"
#include "lib/core/fd.h"
#include "lib/core/model.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string_view>

namespace mx::storage {

// Two absent files compare equal whatever their other fields. Present files must match in device,
// inode, size and both timestamps to the nanosecond. A file replaced by rename gets a new inode,
// and one rewritten in place gets a new ctime, so either counts as changed.
bool FileStamp::operator==(const FileStamp& o) const
{
    if (exists != o.exists)
        return false;
    if (!exists)
        return true;
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
}

// stat follows links, and any failure, not only a missing file, leaves exists false.
FileStamp stampOf(const std::string& path)
{
    FileStamp s;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
        s.ctime = st.st_ctim;
    }
    return s;
}

std::string modelDir() { return installDir() + "model/"; }
std::string indexFile() { return modelDir() + "index.json"; }
std::string legacyFile() { return installDir() + "adapters.json"; }
std::string legacyStateFile() { return installDir() + "state.json"; }

// All four fields take part, including all 8 address bytes.
bool PortKey::operator==(const PortKey& o) const
{
    return fromMac == o.fromMac && hasMac == o.hasMac && broken == o.broken && std::memcmp(address.wwn, o.address.wwn, 8) == 0;
}

// hasMac records whether the port has a "mac" member. fromMac holds when it does and "wwpn" is
// absent or not a string, and portKeyText then writes the MAC form.
PortKey portKeyOf(const json& port)
{
    PortKey key;
    try {
        key.address = portAddress(port);
    } catch (const std::exception&) {
        // A value of the wrong type: the port is found by asking the adapters, where
        // the lookup meets the value and fails as it should.
        key.broken = true;
        return key;
    }
    // A port that is not an object keeps both flags false.
    if (port.is_object()) {
        key.hasMac = port.contains("mac");
        auto wwpn = port.find("wwpn");
        key.fromMac = key.hasMac && (wwpn == port.end() || !wwpn->is_string());
    }
    return key;
}

// WWPN form: "10:00:00:00:c9:12:34:56" (23 characters), with " mac" appended when hasMac is set
// (27). MAC form: the first six bytes with dashes, then a slash and byte 6 in decimal, as in
// "00-11-22-33-44-55/3". A broken key is written as "?".
std::string portKeyText(const PortKey& key)
{
    if (key.broken)
        return "?";
    // Formatted by hand: a change writes the key of every port of the host.
    static constexpr char kHex[] = "0123456789abcdef";
    const uint8_t* b = key.address.wwn;
    std::string text;
    // 28 bytes covers the longest form, 27 characters.
    text.reserve(28);
    int bytes = key.fromMac ? 6 : 8;
    for (int i = 0; i < bytes; ++i) {
        if (i)
            text += key.fromMac ? '-' : ':';
        text += kHex[b[i] >> 4];
        text += kHex[b[i] & 15];
    }
    if (key.fromMac) {
        text += '/';
        text += std::to_string(b[6]);
    } else if (key.hasMac) {
        text += " mac";
    }
    return text;
}

bool parsePortKey(const std::string& text, PortKey& key)
{
    // The key is reset first, so a refused text leaves no fields from an earlier key.
    key = PortKey{};
    if (text == "?") {
        key.broken = true;
        return true;
    }
    size_t slash = text.find('/');
    if (slash == std::string::npos) {
        std::string wwpn = text;
        // Only a 27-character text ending in " mac" sets hasMac; the remaining 23 characters must
        // then parse as the address.
        if (wwpn.size() == 27 && wwpn.compare(23, 4, " mac") == 0) {
            key.hasMac = true;
            wwpn.resize(23);
        }
        return wwpn.size() == 23 && parseAddrText(wwpn, key.address);
    }
    key.fromMac = key.hasMac = true;
    std::string mac = text.substr(0, slash), number = text.substr(slash + 1);
    // At most three digits: "/0300" fails on length, "/300" fails the range check below, and
    // "/007" is read as 7.
    if (mac.size() != 17 || number.empty() || number.size() > 3 ||
        number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned n = static_cast<unsigned>(std::strtoul(number.c_str(), nullptr, 10));
    if (n > 255 || !parseAddrText(mac, key.address))
        return false;
    // Byte 6 carries the number from the text and byte 7 is zeroed, matching what portKeyText
    // reads back.
    key.address.wwn[6] = static_cast<uint8_t>(n);
    key.address.wwn[7] = 0;
    return true;
}

namespace {

// A file's whole text, with plain reads: no stream or locale machinery on the start-up path.
Read readText(const std::string& path, std::string& text)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Missing is only ENOENT. Any other open failure, such as a permission error, is Broken.
    if (!fd)
        return errno == ENOENT ? Read::Missing : Read::Broken;
    // text is cleared only once the file is open, so a Missing or open-failure result leaves the
    // caller's text as it was.
    text.clear();
    struct stat st;
    // Reserving the file size, plus one byte, avoids repeated growth in the append loop.
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0)
        text.reserve(static_cast<size_t>(st.st_size) + 1);
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Read::Broken;
        if (n == 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
    }
    return Read::Ok;
}

}  // namespace

Read readJson(const std::string& path, json& value)
{
    std::string text;
    if (Read read = readText(path, text); read != Read::Ok)
        return read;
    // Comments in the file are allowed. A parse failure leaves value discarded and returns Broken.
    value = json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
    return value.is_discarded() ? Read::Broken : Read::Ok;
}

namespace {

// A file name the index may hold: a plain name inside the model folder.
bool plainName(const std::string& name)
{
    // Refuses "", ".", "..", "index.json", any name containing '/', and names of 128 characters or
    // more, so an index entry can neither leave the folder nor name the index itself.
    return !name.empty() && name.size() < 128 && name.find('/') == std::string::npos && name != "." &&
           name != ".." && name != "index.json";
}

bool textAt(const json& object, const char* key, std::string& text)
{
    // An absent key is accepted and leaves text untouched. A present one must be a string that
    // passes plainName.
    auto it = object.find(key);
    if (it == object.end())
        return true;
    if (!it->is_string() || !plainName(it->get_ref<const std::string&>()))
        return false;
    text = it->get<std::string>();
    return true;
}

}  // namespace

namespace {

// Reads the index in the layout indexText writes (one adapter a line) without building a
// JSON document: a command addressed to one port reads the index of every port, and this
// keeps that read a small part of the command on a large host. Text in any other layout
// (an index written by an earlier version, or edited by hand) is left to the JSON reader:
// false, with `index` to be discarded.
class IndexScanner {
public:
    explicit IndexScanner(const std::string& text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool scan(Index& index)
    {
        index = Index{};
        // The bytes must match exactly, including the two-space indent: a tab or a reordered key
        // sends the text to the JSON reader.
        if (!take("{\n  \"format\": 2,\n  \"generation\": ") || !number(index.generation) || !take(",\n"))
            return false;
        // "host" and "state" are optional, but when present they must appear in this order and
        // before "adapters".
        if (take("  \"host\": \"") && (!name(index.host) || !take(",\n")))
            return false;
        if (take("  \"state\": \"") && (!name(index.state) || !take(",\n")))
            return false;
        if (!take("  \"adapters\": ["))
            return false;
        // An empty list is written as "[]", so its closing text follows at once, and nothing may
        // come after it.
        if (take("]\n}\n"))
            return p_ == end_;
        for (bool first = true;; first = false) {
            // Leaving the loop means no further entry starts here; the closing text must then
            // follow.
            if (!take(first ? "\n    " : ",\n    "))
                break;
            IndexEntry entry;
            if (!take("{\"file\": \"") || !name(entry.file) || entry.file.empty() || !take(", \"ports\": ["))
                return false;
            // The loop stops at "]}", so "[]" yields an entry with no ports.
            for (bool firstPort = true; !take("]}"); firstPort = false) {
                PortKey key;
                if ((!firstPort && !take(", ")) || !take("\"") || !portKey(key))
                    return false;
                entry.ports.push_back(key);
            }
            index.adapters.push_back(std::move(entry));
        }
        return take("\n  ]\n}\n") && p_ == end_;
    }

private:
    bool take(std::string_view literal)
    {
        // The length check comes first, so memcmp never reads past the end of the text.
        if (static_cast<size_t>(end_ - p_) < literal.size() || std::memcmp(p_, literal.data(), literal.size()) != 0)
            return false;
        p_ += literal.size();
        return true;
    }

    bool number(uint64_t& value)
    {
        const char* start = p_;
        value = 0;
        // At most 19 digits, which always fit in uint64_t.
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9' && p_ - start < 19)
            value = value * 10 + static_cast<uint64_t>(*p_++ - '0');
        // A 20th digit leaves p_ on a digit, so "12345678901234567890" is refused here and read by
        // the JSON parser.
        return p_ > start && (p_ == end_ || *p_ < '0' || *p_ > '9');
    }

    // A quoted text up to its closing quote (the opening one is taken); no escapes.
    bool quoted(std::string& text)
    {
        const char* start = p_;
        while (p_ < end_ && *p_ != '"') {
            // A backslash or a control character would have been escaped, so indexText did not
            // write this text; the JSON reader decides instead.
            if (*p_ == '\\' || static_cast<unsigned char>(*p_) < 0x20)
                return false;
            ++p_;
        }
        // Text that ends before a closing quote is refused.
        if (p_ == end_)
            return false;
        text.assign(start, p_);
        ++p_;
        return true;
    }

    bool name(std::string& text) { return quoted(text) && plainName(text); }

    bool portKey(PortKey& key)
    {
        std::string text;
        return quoted(text) && parsePortKey(text, key);
    }

    const char* p_;
    const char* end_;
};

}  // namespace

Read readIndex(const std::string& path, Index& index)
{
    std::string text;
    if (Read read = readText(path, text); read != Read::Ok)
        return read;
    if (IndexScanner(text).scan(index))
        return Read::Ok;
    // The fallback reads any layout that keeps the same keys, such as a file edited by hand.
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
    if (doc.is_discarded())
        return Read::Broken;
    // scan may have filled index partly before failing, so it is reset.
    index = Index{};
    // The format must be present and equal to 2.
    if (!doc.is_object() || doc.value("format", json()) != 2)
        return Read::Broken;
    auto generation = doc.find("generation");
    // A negative, fractional or textual generation is refused.
    if (generation == doc.end() || !generation->is_number_unsigned())
        return Read::Broken;
    index.generation = generation->get<uint64_t>();
    // host and state are optional, and they stay empty when absent, just as indexText leaves them
    // out when empty.
    if (!textAt(doc, "host", index.host) || !textAt(doc, "state", index.state))
        return Read::Broken;
    auto adapters = doc.find("adapters");
    if (adapters == doc.end() || !adapters->is_array())
        return Read::Broken;
    index.adapters.reserve(adapters->size());
    for (const json& a : *adapters) {
        if (!a.is_object())
            return Read::Broken;
        IndexEntry entry;
        if (!textAt(a, "file", entry.file) || entry.file.empty())
            return Read::Broken;
        auto ports = a.find("ports");
        if (ports == a.end() || !ports->is_array())
            return Read::Broken;
        entry.ports.reserve(ports->size());
        for (const json& p : *ports) {
            PortKey key;
            if (!p.is_string() || !parsePortKey(p.get_ref<const std::string&>(), key))
                return Read::Broken;
            entry.ports.push_back(key);
        }
        index.adapters.push_back(std::move(entry));
    }
    return Read::Ok;
}

std::string indexText(const Index& index)
{
    // Written by hand, one adapter a line, so that the index stays easy to read.
    std::string text = "{\n  \"format\": 2,\n  \"generation\": " + std::to_string(index.generation) + ",\n";
    // An empty host or state is left out, and both readers read it back as empty.
    if (!index.host.empty())
        text += "  \"host\": \"" + index.host + "\",\n";
    if (!index.state.empty())
        text += "  \"state\": \"" + index.state + "\",\n";
    text += "  \"adapters\": [";
    for (size_t a = 0; a < index.adapters.size(); ++a) {
        const IndexEntry& e = index.adapters[a];
        // The first entry opens a new line, and each later one starts with a comma and a new line.
        text += a ? ",\n    " : "\n    ";
        text += "{\"file\": \"" + e.file + "\", \"ports\": [";
        for (size_t p = 0; p < e.ports.size(); ++p) {
            if (p)
                text += ", ";
            text += "\"" + portKeyText(e.ports[p]) + "\"";
        }
        text += "]}";
    }
    // The empty list closes as "[]", which is the one case scan accepts right after the opening
    // bracket.
    text += index.adapters.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return text;
}

// Other model files use the library's JSON layout with a two-space indent and a final newline.
std::string fileText(const json& value) { return value.dump(2) + "\n"; }

bool writeAll(int fd, std::string_view bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 counts as failure, so the loop cannot spin without making
        // progress.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool replaceFile(const std::string& path, std::string_view bytes, mode_t mode)
{
    // mkostemp replaces the six X characters in place, through tmp.data(), and the name then
    // identifies the temporary for rename and unlink.
    std::string tmp = path + ".XXXXXX";
    UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));  // mode 0600, O_EXCL
    if (!fd)
        return false;
    // fchmod sets the requested mode over the 0600 that mkostemp creates. fsync puts the contents
    // on disk before rename gives them the final name.
    bool ok = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    // errno is captured before close, which may change it.
    int why = errno;
    // A close failure matters only when every step before it succeeded; otherwise the earlier
    // error is kept.
    if (!fd.close() && ok) {
        ok = false;
        why = errno;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        why = errno;
    }
    // On any failure the temporary is unlinked, and errno is restored afterwards because unlink
    // may overwrite it.
    if (!ok) {
        ::unlink(tmp.c_str());
        errno = why;
    }
    return ok;
}

bool writeNewFile(const std::string& path, const std::string& text)
{
    // O_EXCL makes open fail when the path already exists, so this never overwrites a file. The
    // 0644 mode is further reduced by the umask.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd)
        return false;
    bool ok = writeAll(fd.get(), text) && ::fsync(fd.get()) == 0;
    int why = errno;  // the first failure is the one the caller reports
    if (!fd.close() && ok) {
        ok = false;
        why = errno;
    }
    // Since O_EXCL created the file, the file removed here is the one this call wrote.
    if (!ok) {
        ::unlink(path.c_str());
        errno = why;
        return false;
    }
    return true;
}

namespace {

// "<name>.new.<pid>" of a process that no longer runs.
bool deadWritersTemporary(const char* name)
{
    // For "3.json.new.4242" the pid is 4242. Names without ".new." are never treated as
    // temporaries.
    const char* mark = std::strstr(name, ".new.");
    if (!mark)
        return false;
    const char* digits = mark + 5;
    // Only digits may follow the mark, at most nine of them, so strtol stays within the range of
    // pid_t.
    if (!*digits || std::strspn(digits, "0123456789") != std::strlen(digits) || std::strlen(digits) > 9)
        return false;
    pid_t pid = static_cast<pid_t>(std::strtol(digits, nullptr, 10));
    // Pid 0 and this process's own pid are never treated as dead.
    if (pid <= 0 || pid == ::getpid())
        return false;
    // Only ESRCH counts as dead. EPERM means the process exists under another user, so its file is
    // kept.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// keep returns true for names that stay. unlinkat works relative to the open folder, its failures
// are ignored, and with flags 0 it does not remove subfolders.
template <class Keep>
void removeFromFolder(const std::string& folder, Keep&& keep)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        if (!keep(e->d_name))
            ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace

void sweep(const Index& index)
{
    // index.json is always kept, as are the host file, the state file and every adapter file the
    // index names.
    std::set<std::string> named = {"index.json"};
    if (!index.host.empty())
        named.insert(index.host);
    if (!index.state.empty())
        named.insert(index.state);
    for (const IndexEntry& e : index.adapters)
        named.insert(e.file);
    // Under the lock no other writer is at work: whatever the index does not name is
    // left over from a writer that died before its commit, or replaced by a commit.
    removeFromFolder(modelDir(), [&](const char* name) {
        // Files the index names are kept. Temporaries of live writers are kept. Everything else in
        // the model folder is removed.
        if (named.count(name))
            return true;
        return std::strstr(name, ".new.") && !deadWritersTemporary(name);
    });
    // In the install folder only the temporaries of dead writers are removed, and every other file
    // stays.
    removeFromFolder(installDir(), [](const char* name) { return !deadWritersTemporary(name); });
}

}  // namespace mx::storage
