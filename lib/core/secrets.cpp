/*
 * Keeps named secrets in one JSON document in memory, loaded from and saved to a file that only
 * its owner may read. load refuses anything but a regular, owner-only file of the effective user.
 * save writes the whole document through replaceFile with mode 0600, and the header's update
 * template takes StoreLock before load and saves only when the change returns 0. Values sit in the
 * document as lowercase hex text, and value() decodes one into a Value whose destructor wipes the
 * bytes; has, kind, matches, same, copy and reveal all read through it. Hex strings are wiped
 * before the document lets them go, on set, erase and destruction.
 */
#include "lib/core/secrets.h"

#include "lib/core/attrs.h"
#include "lib/core/fd.h"
#include "lib/core/storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mx::secrets {
namespace {

// Mode of both the store file and the lock file: read and write for the owner only.
constexpr mode_t kPrivate = 0600;

// Two lowercase digits per byte, high nibble first: the byte 0x3F becomes "3f". The string is
// sized up front, so the loop only overwrites characters.
std::string toHex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        text[2 * i] = digits[data[i] >> 4];
        text[2 * i + 1] = digits[data[i] & 0xF];
    }
    return text;
}

// explicit_bzero is not removed by the optimizer even though the bytes are never read again, so
// the characters do not linger in the buffer after clear().
void wipe(std::string& text)
{
    explicit_bzero(text.data(), text.size());
    text.clear();
}

// Reads the whole file behind `fd`.
bool readAll(int fd, std::string& text)
{
    // The chunk holds secret text, so it is zeroed on both the error exit and the normal exit.
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            explicit_bzero(chunk, sizeof chunk);
            return false;
        }
        if (n == 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
    }
    explicit_bzero(chunk, sizeof chunk);
    return true;
}

}  // namespace

std::string storeFile() { return installDir() + "secrets.json"; }

bool constantTimeEqual(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize)
{
    // Every byte of the longer string is visited whatever the contents; only the
    // lengths decide how long this takes.
    size_t n = aSize > bSize ? aSize : bSize;
    // A length mismatch marks the result unequal from the start: "ab" against "ab\0" matches byte
    // for byte after the zero padding and still compares unequal. volatile keeps each update a
    // real store, so the compiler cannot turn the loop into an early exit.
    volatile uint8_t diff = aSize == bSize ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        uint8_t x = i < aSize ? a[i] : 0;
        uint8_t y = i < bSize ? b[i] : 0;
        diff = static_cast<uint8_t>(diff | (x ^ y));
    }
    return diff == 0;
}

Store::~Store()
{
    // Values live in the document as hex text: wipe them before the memory is freed.
    if (auto all = doc_.find("secrets"); all != doc_.end() && all->is_object())
        for (auto& [ns, names] : all->items())
            if (names.is_object())
                for (auto& [name, e] : names.items())
                    if (auto v = e.find("value"); v != e.end() && v->is_string())
                        wipe(v->get_ref<std::string&>());
}

// wipeBytes skips an empty vector, whose data() may be null.
Store::Value::~Value() { wipeBytes(bytes.data(), bytes.size()); }

int Store::load()
{
    // The document starts empty, so a missing or refused file leaves no earlier contents behind.
    doc_ = json::object();
    // O_NOFOLLOW refuses a symbolic link at the last component. O_NONBLOCK keeps open from
    // blocking on a FIFO placed there, which the fstat check then refuses.
    UniqueFd fd(::open(storeFile().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // A missing file is an empty store, not an error.
    if (!fd)
        return errno == ENOENT ? 0 : MX_ERR_SECRET_STORE;
    struct stat st;
    // Refuses any group or other permission bit: 0640 fails, 0600 and 0400 pass.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return MX_ERR_SECRET_STORE;
    std::string text;
    bool read = readAll(fd.get(), text);
    // Parsing without exceptions yields a discarded value on bad JSON.
    json doc = read ? json::parse(text, nullptr, false) : json();
    // The raw text is wiped whether or not parsing succeeded.
    wipe(text);
    if (!read || doc.is_discarded() || !doc.is_object())
        return MX_ERR_SECRET_STORE;
    // A document without "secrets" is accepted as empty. One whose "secrets" is not an object is
    // refused.
    auto all = doc.find("secrets");
    if (all != doc.end() && !all->is_object())
        return MX_ERR_SECRET_STORE;
    doc_ = std::move(doc);
    return 0;
}

int Store::save() const
{
    // The serialized copy holds every value in hex, so it is wiped once replaceFile has written
    // it.
    std::string text = doc_.dump(2) + "\n";
    bool ok = storage::replaceFile(storeFile(), text, kPrivate);
    wipe(text);
    return ok ? 0 : MX_ERR_SECRET_STORE;
}

// Walks secrets, then ns, then name, and returns null when any level is missing or not an object.
// The pointer points into doc_ and is valid only until doc_ changes.
const json* Store::entry(const std::string& ns, const std::string& name) const
{
    auto all = doc_.find("secrets");
    if (all == doc_.end() || !all->is_object())
        return nullptr;
    auto names = all->find(ns);
    if (names == all->end() || !names->is_object())
        return nullptr;
    auto e = names->find(name);
    if (e == names->end() || !e->is_object())
        return nullptr;
    return &*e;
}

Store::Value Store::value(const std::string& ns, const std::string& name) const
{
    Value v;
    const json* e = entry(ns, name);
    if (!e)
        return v;
    // found stays false when the entry has no string "value" or hexBytes rejects it.
    auto text = e->find("value");
    if (text == e->end() || !text->is_string() || !hexBytes(text->get_ref<const std::string&>(), v.bytes))
        return v;
    v.found = true;
    return v;
}

bool Store::has(const std::string& ns, const std::string& name) const { return value(ns, name).found; }

std::optional<uint32_t> Store::kind(const std::string& ns, const std::string& name) const
{
    const json* e = entry(ns, name);
    // An entry whose value cannot be read has no kind either. A missing "kind" reads as 0.
    if (!e || !has(ns, name))
        return std::nullopt;
    uint64_t k = 0;
    if (auto it = e->find("kind"); it != e->end())
        jsonNumber(*it, k);
    // Only the low 32 bits of the stored number are kept.
    return static_cast<uint32_t>(k);
}

bool Store::matches(const std::string& ns, const std::string& name, const uint8_t* data, size_t size) const
{
    Value v = value(ns, name);
    // The comparison runs before found is checked, so an absent secret still costs a full
    // comparison against an empty value.
    bool equal = constantTimeEqual(v.bytes.data(), v.bytes.size(), data, size);
    return v.found && equal;
}

bool Store::same(const std::string& ns1, const std::string& name1, const std::string& ns2,
                 const std::string& name2) const
{
    Value a = value(ns1, name1);
    Value b = value(ns2, name2);
    // As in matches, both lookups and the comparison run whatever either lookup found.
    bool equal = constantTimeEqual(a.bytes.data(), a.bytes.size(), b.bytes.data(), b.bytes.size());
    return a.found && b.found && equal;
}

void Store::set(const std::string& ns, const std::string& name, uint32_t kind, const uint8_t* data, size_t size)
{
    // operator[] creates the missing levels as objects.
    json& e = doc_["secrets"][ns][name];
    // The old hex text is wiped before the new entry replaces it.
    if (auto v = e.find("value"); v != e.end() && v->is_string())
        wipe(v->get_ref<std::string&>());
    e = json{{"kind", kind}, {"value", toHex(data, size)}};
}

void Store::copy(const std::string& ns, const std::string& from, const std::string& to)
{
    Value v = value(ns, from);
    if (!v.found) {
        erase(ns, to);
        return;
    }
    set(ns, to, kind(ns, from).value_or(0), v.bytes.data(), v.bytes.size());
}

bool Store::reveal(const std::string& ns, const std::string& name, std::string& out) const
{
    Value v = value(ns, name);
    // The previous contents of out are wiped before they are overwritten. An absent secret leaves
    // out empty.
    wipeBytes(out.data(), out.size());
    out.assign(v.bytes.begin(), v.bytes.end());
    return v.found;
}

void Store::erase(const std::string& ns, const std::string& name)
{
    auto all = doc_.find("secrets");
    if (all == doc_.end() || !all->is_object())
        return;
    auto names = all->find(ns);
    if (names == all->end() || !names->is_object())
        return;
    auto e = names->find(name);
    if (e == names->end())
        return;
    // The hex text is wiped before the entry is removed from the document.
    if (auto v = e->find("value"); v != e->end() && v->is_string())
        wipe(v->get_ref<std::string&>());
    names->erase(e);
    // An emptied namespace is removed as well, so the file keeps no empty namespaces.
    if (names->empty())
        all->erase(names);
}

StoreLock::StoreLock()
{
    // The parent folders are created on every call, and mkdir failures (for example, folders that
    // already exist) are ignored; open below reports whether the path is usable.
    std::string dir = lockDir();
    ::mkdir(hostPath("/var").c_str(), 0755);
    ::mkdir(hostPath("/var/run").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    int fd = ::open((dir + "secrets.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivate);
    // On failure fd_ stays -1 and held() reports false.
    if (fd < 0)
        return;
    // Blocks until the exclusive lock is granted, retrying after a signal; any other error gives
    // up without the lock.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return;
        }
    }
    fd_ = fd;
}

StoreLock::~StoreLock()
{
    // Closing the descriptor releases the flock.
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace mx::secrets
