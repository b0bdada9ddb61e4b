/*
 * Builds and reads the fixed-layout text image of a driver parameter file, maps driver types to
 * the tokens written into and accepted from such files, checks typed link speeds against a port's
 * speed mask, and creates a file from bytes without overwriting anything. buildImage and the
 * readers (readToken, readCount, splitItems) share the offsets and the kImageSize block from the
 * header, so a layout change on one side must be matched on the other. The readers expect the
 * block zeroed past the data. writeNewFile stands apart from the image functions and needs only
 * the bytes and their count.
 */
#include "config/dpvfile.h"

#include "cli/platform.h"
#include "cli/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestro::config::dpv {

const char* driverToken(uint32_t driverType, const std::string& version, const std::string& driverName)
{
    switch (driverType) {
    case 0: return "vdnsli";
    case 1: return "qxnds";
    case 2: return "vdnstor";
    case 3: return "qdrv.solaris";
    case 4: return "qdrv.linux";
    case 5:
        if (version.compare(0, 3, "8.0") == 0)
            return "qdrv.linux.80";
        if (version.compare(0, 5, "8.2.8") == 0)
            return "qdrv.linux.828";
        return "qdrv.linux.820";
    case 6:
    case 9: return driverName == "vdnfc" ? "vdnfc.solaris" : "vrdxs.solaris";
    case 7: return "qdrv.vmware";
    case 8: return "qdrv.vmware.8x";
    case 10: return "vdncna";
    case 11: return "vdnfcoe";
    case 12: return "vdnfc";
    case 13: return "qdrv.vmware.10x";
    default: return "unknown";
    }
}

std::string driverVersionText(uint32_t driverType, const std::string& attribute)
{
    // substr(0, npos) keeps the whole attribute when it holds no ';'.
    if (driverType == 4 || driverType == 5 || driverType == 7 || driverType == 8)
        return attribute.substr(0, attribute.find(';'));
    size_t dash = attribute.find('-');
    return dash == std::string::npos ? attribute : attribute.substr(dash + 1);
}

bool driverTokenMatches(uint32_t driverType, const std::string& token, const std::string& driverName)
{
    struct Accepted {
        uint32_t type;
        const char* tokens[3];
    };
    // Each row lists up to three tokens a file may carry for that driver type, and unused slots
    // are null, which the loop skips. A type without a row is refused. Some rows accept more than
    // driverToken writes: type 12 also takes "qdrv.solaris".
    static const Accepted kTable[] = {
        {0, {"vdnsli"}},
        {1, {"qxnds"}},
        {2, {"vdnstor"}},
        {3, {"qdrv.solaris"}},
        {4, {"qdrv.linux"}},
        {5, {"qdrv.linux.80", "qdrv.linux.820", "qdrv.linux.828"}},
        {7, {"qdrv.vmware"}},
        {8, {"qdrv.vmware.8x"}},
        {10, {"vdncna"}},
        {11, {"vdnfcoe", "vdnfc", "qdrv.solaris"}},
        {12, {"vdnfc", "qdrv.solaris"}},
        {13, {"qdrv.vmware.10x"}},
    };
    if (driverType == MX_DRIVER_TYPE_BY_NAME) {
        // The token names the driver before its first dot; the adapter's driver name
        // must begin with it.
        std::string base = token.substr(0, token.find('.'));
        // An empty base, from an empty token or one starting with '.', is refused because an empty
        // prefix would match any driver name. Example: "vdnfc.solaris" gives base "vdnfc", which
        // matches the driver name "vdnfc" or "vdnfc2".
        return !base.empty() && driverName.compare(0, base.size(), base) == 0;
    }
    for (const Accepted& a : kTable)
        if (a.type == driverType) {
            for (const char* t : a.tokens)
                if (t && token == t)
                    return true;
            return false;
        }
    return false;
}

// Accepts a name only if it is non-empty, NUL-terminated within its field, and made of printable
// non-space characters other than ',' and '=', the two separators the image and splitItems rely
// on. A length equal to sizeof means no terminator was found. `length` receives the name's length
// in every case.
static bool nameFits(const MX_DRIVER_PARAM& p, size_t& length)
{
    length = strnlen(p.name, sizeof p.name);
    if (length == 0 || length == sizeof p.name)
        return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(p.name[i]);
        if (c == ',' || c == '=' || !std::isgraph(c))
            return false;
    }
    return true;
}

bool buildImage(char* image, const std::string& token, const std::string& version, const MX_DRIVER_PARAM* params,
                uint32_t count, size_t& length)
{
    // The whole block is zeroed first, so every field ends in NUL and the bytes past `length` are
    // zero, as the readers expect. On failure `length` stays 0.
    std::memset(image, 0, kImageSize);
    length = 0;
    if (count > static_cast<uint32_t>(kMaxParams) || (count && !params))
        return false;
    std::memcpy(image, "DPV", 3);
    // Each snprintf is bounded by the distance to the next field, so the token keeps at most 15
    // characters and the version at most 35, and a long value is cut instead of spilling into the
    // next field. The count is written with at least two digits, e.g. 3 as "03".
    std::snprintf(image + kTokenOffset, kVersionOffset - kTokenOffset, "%s", token.c_str());
    std::snprintf(image + kVersionOffset, kCountOffset - kVersionOffset, "%s", version.c_str());
    std::snprintf(image + kCountOffset, kParamsOffset - kCountOffset, "%02u", count);
    size_t pos = kParamsOffset;
    // The file must stay below kImageSize bytes, the most the reader takes.
    const size_t limit = kImageSize - 1;
    for (uint32_t i = 0; i < count; ++i) {
        size_t nameLength = 0;
        if (!nameFits(params[i], nameLength))
            return false;
        char item[64];
        // Items are joined by ',' and the last ends with '\n'. Example: names "a" and "bb" with
        // values 1 and 16 give "a=1,bb=16\n" at offset 64, so length is 74.
        int n = std::snprintf(item, sizeof item, "%.*s=%u%c", static_cast<int>(nameLength), params[i].name,
                              params[i].currentValue, i + 1 < count ? ',' : '\n');
        // Requiring pos + n ≤ 4095 keeps the file shorter than kImageSize, which the reader in
        // driverparams.cpp requires.
        if (n <= 0 || pos + static_cast<size_t>(n) > limit)
            return false;
        std::memcpy(image + pos, item, static_cast<size_t>(n));
        pos += static_cast<size_t>(n);
    }
    if (count == 0)
        image[pos++] = '\n';  // an empty list still makes a file the reader takes
    // With no parameters the length is 65, exactly kMinFileSize.
    length = pos;
    return true;
}

std::string readToken(const char* image)
{
    // The token field holds at most 15 characters plus NUL, so "%15s" stays inside it. An empty
    // field starts with NUL, sscanf then returns EOF, and the result is empty. %s also stops at
    // whitespace.
    char token[16] = {0};
    if (std::sscanf(image + kTokenOffset, "%15s", token) != 1)
        return std::string();
    return token;
}

bool readCount(const char* image, int& count)
{
    // sscanf accepts leading spaces and a sign, so a negative count can come back; callers check
    // the range.
    return std::sscanf(image + kCountOffset, "%d", &count) == 1;
}

// Example: "a=1,bb=16\n" with length 74 and count 2 yields "a=1" (the comma at 67 becomes NUL) and
// "bb=16" (its '\n' dropped). With count 3, the third search starts at 75 ≥ 74 and 2 is returned.
int splitItems(char* image, size_t length, int count, std::vector<std::string>& items)
{
    items.clear();
    size_t pos = kParamsOffset;
    for (int i = 0; i < count; ++i) {
        if (pos >= length)
            return i;
        size_t end = pos;
        while (end < length && image[end] != ',' && image[end] != '\0')
            ++end;
        std::string item(image + pos, end - pos);
        // Only trailing CR and LF are removed, so an item that is just a line end counts as empty.
        while (!item.empty() && (item.back() == '\n' || item.back() == '\r'))
            item.pop_back();
        if (item.empty())
            return i;
        // At the end of the data nothing is written, so the byte at `length` keeps its value.
        if (end < length)
            image[end] = '\0';
        items.push_back(item);
        pos = end + 1;
    }
    return -1;
}

bool linkSpeedTextValid(const char* text)
{
    // Examples: "16" and "0x10" pass. "016" fails, and so does "0x00", because only the exact
    // "0x0" may be a hex zero. "10000" fails on its five characters. A decimal text must also be
    // accepted by parseU32.
    if (!text)
        return false;
    size_t n = std::strlen(text);
    if (n == 0 || n >= 5)
        return false;
    if (std::strcmp(text, "0") == 0 || std::strcmp(text, "0x0") == 0)
        return true;
    uint32_t value = 0;
    // text[1] is at worst the terminating NUL, since n ≥ 1.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return parseU32(text, NumberBase::Hex, value) && value != 0;
    return text[0] != '0' && parseU32(text, NumberBase::Decimal, value);
}

uint32_t linkSpeedValue(const char* text)
{
    uint32_t value = 0;
    // The parse result is ignored, so call this only with text that passed linkSpeedTextValid;
    // "0x10" and "16" both give 16.
    parseU32(text, NumberBase::DecimalOrHex, value);
    return value;
}

bool linkSpeedSupported(uint32_t speed, uint32_t mask)
{
    struct SpeedBit {
        uint32_t speed;
        uint32_t bit;
    };
    // Maps a speed in Gb/s to its bit in the supported-speed mask; 4 Gb/s uses 0x08, not 0x04.
    // Example: with mask 0x28, speed 16 is supported and speed 2 is not. A speed absent from the
    // table, such as 3, never is.
    static const SpeedBit kSpeeds[] = {{1, 0x01}, {2, 0x02}, {4, 0x08}, {8, 0x10}, {16, 0x20}, {32, 0x40}};
    if (speed == 0)
        return true;
    for (const SpeedBit& s : kSpeeds)
        if (s.speed == speed)
            return (mask & s.bit) != 0;
    return false;
}

namespace {

// Writes until `size` bytes are out and retries on EINTR. `written` is not reset here and grows
// with each partial write, so on failure the caller learns how far it got. A write returning 0
// counts as failure so the loop cannot spin forever.
bool writeAll(int fd, const void* data, size_t size, size_t& written)
{
    const char* bytes = static_cast<const char*>(data);
    while (written < size) {
        ssize_t n = ::write(fd, bytes + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

WriteResult writeNewFile(const char* path, const void* data, size_t size, size_t& written)
{
    written = 0;
    std::string target = path;
    size_t slash = target.rfind('/');
    // Folder of the target: "out.dpv" gives ".", "/out.dpv" gives "/", and "a/b/out.dpv" gives
    // "a/b". The unnamed or temporary file must live there because link and linkat cannot cross
    // file systems.
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);

    // The image is written to a file without a name in the target's folder and given its
    // name only once complete, by a link that fails when the name exists (never
    // overwriting a file, never following a link someone placed there). A process killed
    // on the way leaves nothing behind: the unnamed file goes with it.
    platform::UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (fd) {
        bool complete = writeAll(fd.get(), data, size, written) && ::fsync(fd.get()) == 0;
        if (!complete)
            return WriteResult::Short;
        // linkat with AT_SYMLINK_FOLLOW on the /proc/self/fd entry gives an O_TMPFILE file a name,
        // and it fails with EEXIST when `path` already exists.
        std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0)
            return WriteResult::NotCreated;
        return fd.close() ? WriteResult::Written : WriteResult::Short;
    }
    // Only errors meaning the folder or file system lacks O_TMPFILE support lead to the fallback;
    // any other error returns NotCreated.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
        return WriteResult::NotCreated;

    // A file system without unnamed files: a temporary name in the same folder, linked
    // to the target once complete and removed.
    std::string temp = dir + "/.dpv.XXXXXX";
    // mkostemp replaces the six X's in place (hence temp.data()) and creates the file exclusively
    // with mode 0600, which fchmod below widens to 0644.
    platform::UniqueFd tmp(mkostemp(temp.data(), O_CLOEXEC));
    if (!tmp)
        return WriteResult::NotCreated;
    bool complete = ::fchmod(tmp.get(), 0644) == 0 && writeAll(tmp.get(), data, size, written) &&
                    ::fsync(tmp.get()) == 0;
    // close runs whether or not the writes succeeded, and a failed close also marks the file
    // incomplete.
    complete = tmp.close() && complete;
    WriteResult result = WriteResult::Short;
    if (complete)
        result = ::link(temp.c_str(), path) == 0 ? WriteResult::Written : WriteResult::NotCreated;
    ::unlink(temp.c_str());
    return result;
}

}  // namespace kestro::config::dpv
