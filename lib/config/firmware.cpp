// Firmware download and adapter reset. The image format is in firmware.h. An adapter
// keeps in its "hba" section:
//   "model":               what an image must name to fit it
//   "firmwareVersion", "operationalFirmware": the firmware it runs (adapter attributes)
//   "firmwareActivation":  "immediate" (default): a download runs at once; "reset": after
//                          the next adapter reset (or reboot); "reboot": after the next
//                          reboot (the download answers 247)
//   "firmwareSignature":   "required": unsigned images are refused (209)
// A download that waits for activation is kept in the adapter's "firmware" section:
//   "firmware": {"pending": {"version": "12.8.400.0", "activation": "reset"}}
// Every step reads the whole image again and checks it (format, length, checksum, model,
// signature), so a wrong image reaches no adapter whichever steps a caller skips.
#include "lib/config/firmware.h"

#include "lib/config/config_ops.h"
#include "lib/core/clock.h"
#include "lib/portcfg/portconfig.h"
#include "lib/info/traffic.h"
#include "mgmt/mx_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace mx::config {

namespace fw {

namespace {

// Builds the 256-entry lookup table for the reflected CRC-32 polynomial 0xEDB88320 on first use.
// Because it is a function-local static, C++ runs the initialiser exactly once, even when the
// first calls come from several threads.
const std::array<uint32_t, 256>& crcTable()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Each of the eight steps shifts right and folds in the polynomial whenever the bit
            // shifted out is set. After eight steps t[i] holds the contribution of byte value i.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Table-driven CRC, one byte per step. The caller supplies the running value and does the
// inversions, so one CRC can run over several spans in turn, as signatureOf does with the header
// and then the body.
uint32_t crcUpdate(uint32_t crc, std::span<const uint8_t> bytes)
{
    const auto& table = crcTable();
    for (uint8_t b : bytes)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Little-endian read of four bytes at `at`. The caller must already know that those bytes exist;
// checkImage checks the length first. Example: bytes 80 00 00 00 give 128.
uint32_t le32(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Writes v little-endian into four bytes that must already exist in the vector. makeImage sizes
// the image before any put32.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads at most `size` bytes and stops at the first NUL. A field filled to the end with no NUL
// still reads as `size` characters.
std::string field(std::span<const uint8_t> b, size_t at, size_t size)
{
    size_t n = 0;
    while (n < size && b[at + n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

// Starts from the inverted seed and runs over header bytes 0-115, which is everything before the
// signature word, flags included. It then continues over the body and inverts the result. A change
// to the flags, models, version, lengths or body therefore changes the signature.
uint32_t signatureOf(std::span<const uint8_t> header, std::span<const uint8_t> body)
{
    uint32_t crc = ~kSignatureSeed;
    crc = crcUpdate(crc, header.first(116));
    return ~crcUpdate(crc, body);
}

}  // namespace

// With seed 0 this is the plain CRC-32. A previous result can be passed as the seed, because the
// inversion at the end and the one at the start cancel.
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t seed) { return ~crcUpdate(~seed, bytes); }

std::vector<uint8_t> makeImage(const std::string& models, const std::string& version, std::span<const uint8_t> body,
                               bool isSigned)
{
    // The buffer is zero-filled, so reserved bytes, padding, high bytes of the u16 fields and, for
    // unsigned images, the flags and signature all stay zero.
    std::vector<uint8_t> image(kImageHeaderSize + body.size(), 0);
    if (!body.empty())
        std::memcpy(image.data() + kImageHeaderSize, body.data(), body.size());
    std::memcpy(image.data(), "VZFW", 4);
    image[4] = 1;
    // Only the low byte of each u16 is written. The high byte stays zero from the fill, which is
    // enough while both values stay below 256.
    image[6] = static_cast<uint8_t>(kImageHeaderSize);
    put32(image, 8, static_cast<uint32_t>(body.size()));
    put32(image, 12, crc32(body));
    // At most 63 and 31 characters are copied, so each field keeps at least one NUL. Longer model
    // lists or versions are cut short with no error.
    std::memcpy(image.data() + 16, models.data(), std::min<size_t>(models.size(), 63));
    std::memcpy(image.data() + 80, version.data(), std::min<size_t>(version.size(), 31));
    if (isSigned) {
        // The flag is written before the signature is computed, because the signature covers bytes
        // 0-115, flags included. checkImage recomputes it over the same bytes.
        put32(image, 112, kFlagSigned);
        put32(image, 116, signatureOf(std::span<const uint8_t>(image).first(kImageHeaderSize), body));
    }
    return image;
}

int checkImage(std::span<const uint8_t> bytes, ImageInfo& info)
{
    // Too large is tested before anything else. Under 8 bytes or with a wrong magic, only a
    // non-empty 1-3 byte prefix of the magic counts as truncated. Anything else, including empty
    // input, is not an image.
    if (bytes.size() > kMaxImageSize)
        return kTooLarge;
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "VZFW", 4) != 0)
        return !bytes.empty() && bytes.size() < 4 && std::memcmp(bytes.data(), "VZFW", bytes.size()) == 0
                   ? kTruncated
                   : kNotAnImage;
    // Format and header size must both match exactly; a different header size is refused rather
    // than parsed.
    if (le16(bytes, 4) != 1 || le16(bytes, 6) != kImageHeaderSize)
        return kNotAnImage;
    if (bytes.size() < kImageHeaderSize)
        return kTruncated;
    const uint32_t length = le32(bytes, 8);
    // Bounding length by the maximum minus the header keeps kImageHeaderSize + length from
    // overflowing in the two tests below. Example: a length field of 0xFFFFFFFF is reported too
    // large.
    if (length > kMaxImageSize - kImageHeaderSize)
        return kTooLarge;
    // The size must match the header exactly: fewer bytes means truncated, while trailing extra
    // bytes mean not an image.
    if (bytes.size() < kImageHeaderSize + length)
        return kTruncated;
    if (bytes.size() > kImageHeaderSize + length)
        return kNotAnImage;
    std::span<const uint8_t> body = bytes.subspan(kImageHeaderSize);
    if (crc32(body) != le32(bytes, 12))
        return kChecksum;
    // info is reset only once the integrity tests pass. If checkImage fails earlier, the caller's
    // info keeps its old contents.
    info = ImageInfo{};
    std::string models = field(bytes, 16, 64);
    // Splits the models at commas and drops empty pieces, so "A,,B," yields A and B. The loop runs
    // while start <= size so that a last piece with no trailing comma is still taken.
    for (size_t start = 0; start <= models.size();) {
        size_t comma = models.find(',', start);
        if (comma == std::string::npos)
            comma = models.size();
        if (comma > start)
            info.models.push_back(models.substr(start, comma - start));
        start = comma + 1;
    }
    info.version = field(bytes, 80, 32);
    info.isSigned = (le32(bytes, 112) & kFlagSigned) != 0;
    // signatureMatches is false for every unsigned image, so callers test isSigned before reading
    // it.
    info.signatureMatches = info.isSigned && signatureOf(bytes.first(kImageHeaderSize), body) == le32(bytes, 116);
    // An image naming no version or no model is refused even though its checksum passed; info is
    // already filled at that point.
    if (info.version.empty() || info.models.empty())
        return kNotAnImage;
    return MX_OK;
}

}  // namespace fw

namespace {

// Decodes the request's "image" hex text. Only lowercase digits are accepted, which is how
// readImageFile writes them. An odd length, uppercase letters or any other character throw
// BadInput. Oversized text is refused before anything is allocated.
std::vector<uint8_t> inputImage(const json& in)
{
    const std::string hex = inputText(in, "image");
    if (hex.size() % 2 != 0 || hex.size() / 2 > fw::kMaxImageSize)
        throw BadInput("image");
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned v = 0;
        for (int k = 0; k < 2; ++k) {
            char c = hex[2 * i + k];
            unsigned d = c >= '0' && c <= '9' ? unsigned(c - '0')
                         : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                                                : 16u;
            if (d > 15)
                throw BadInput("image");
            // Two digits per byte, high digit first: "3f" gives 3*16+15 = 63.
            v = v * 16 + d;
        }
        bytes[i] = static_cast<uint8_t>(v);
    }
    return bytes;
}

// The whole check of an image for the adapter of a port.
int checkForAdapter(const PortRef& ref, const json& in, fw::ImageInfo& info)
{
    // Format, length and checksum come first. Next, the adapter's "model" must equal one listed
    // model exactly. Parsing never yields an empty model, so an adapter without "model" fits no
    // image.
    if (int status = fw::checkImage(inputImage(in), info))
        return status;
    const json hba = mergedSection(ref, "hba");
    const std::string model = hba.value("model", std::string());
    bool fits = false;
    for (const std::string& m : info.models)
        fits = fits || m == model;
    if (!fits)
        return fw::kWrongModel;
    // A signed image with a bad signature is refused whatever the adapter's policy. An unsigned
    // image is refused only when the policy is "required".
    if (info.isSigned && !info.signatureMatches)
        return fw::kBadSignature;
    if (!info.isSigned && hba.value("firmwareSignature", std::string()) == "required")
        return fw::kNoSignature;
    return MX_OK;
}

// Makes `version` the firmware the adapter runs: its own attributes and those of any port
// that states its own.
void runFirmware(json& adapter, const std::string& version)
{
    // Port-level keys are overwritten only where a port already has them; ports without their own
    // keys get none added.
    json& hba = adapter["hba"];
    hba["firmwareVersion"] = version;
    hba["operationalFirmware"] = version;
    if (auto ports = adapter.find("ports"); ports != adapter.end() && ports->is_array())
        for (json& port : *ports)
            if (auto h = port.find("hba"); h != port.end() && h->is_object())
                for (const char* key : {"firmwareVersion", "operationalFirmware"})
                    if (h->contains(key))
                        (*h)[key] = version;
    // Running any version drops a waiting download, so an immediate download also discards an
    // earlier pending one.
    if (auto f = adapter.find("firmware"); f != adapter.end() && f->is_object())
        f->erase("pending");
}

// Applies a download that waits for this kind of activation (a reboot applies both).
void activatePending(json& adapter, bool reboot)
{
    auto f = adapter.find("firmware");
    if (f == adapter.end() || !f->is_object() || !f->contains("pending") || !(*f)["pending"].is_object())
        return;
    const json& pending = (*f)["pending"];
    // A reset applies only a pending download marked "reset" and leaves one marked "reboot"
    // waiting. A reboot applies either kind.
    if (!reboot && pending.value("activation", std::string()) != "reset")
        return;
    runFirmware(adapter, pending.value("version", std::string()));
}

}  // namespace

// Checks only the image's own format, with no adapter involved. On success it returns the image's
// version.
int importHBAFile(const Model&, const json& in, json& out)
{
    fw::ImageInfo info;
    int status = fw::checkImage(inputImage(in), info);
    if (status == MX_OK)
        out["version"] = info.version;
    return status;
}

// Runs the full check against the adapter named in the request and changes nothing in the model.
int verifyFirmware(const Model& model, const json& in, json&)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    fw::ImageInfo info;
    return checkForAdapter(ref, in, info);
}

// The same check as verifyFirmware; the model is not changed.
int sendHBAFile(const Model& model, const json& in, json& out)
{
    return verifyFirmware(model, in, out);
}

// Checks the image again even if a verify already passed. Any activation value other than "reset"
// or "reboot", unknown ones included, runs the firmware at once.
int downloadFirmware(ModelEdit& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    fw::ImageInfo info;
    if (int status = checkForAdapter(ref, in, info))
        return status;
    const std::string activation = mergedSection(ref, "hba").value("firmwareActivation", std::string("immediate"));
    json& adapter = model.adapterMutable(ref.adapterIndex);
    if (activation == "reset" || activation == "reboot") {
        // Overwrites any earlier pending download, so only the latest waiting image is remembered.
        adapter["firmware"]["pending"] = {{"version", info.version}, {"activation", activation}};
        // imageCall turns this pollStatus into the call's returned status, so a successful
        // download that waits for a reboot returns 247.
        if (activation == "reboot")
            out["pollStatus"] = fw::kRebootToActivate;
    } else {
        runFirmware(adapter, info.version);
    }
    return MX_OK;
}

int resetHBA(ModelEdit& model, const json& in, json&)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    const size_t index = ref.adapterIndex;
    // A pending "reset" download is applied before the per-port work.
    activatePending(model.adapterMutable(index), false);
    // The adapter restarts: every function's counters start again from zero, and names
    // waiting for an adapter restart become the port's.
    const int64_t now = nowMs();
    // The port count is taken once. Each pass builds its PortRef afresh from model.adapter(index)
    // instead of keeping pointers taken before an earlier pass's portMutable.
    const size_t ports = arrayAt(model.adapter(index), "ports").size();
    for (size_t p = 0; p < ports; ++p) {
        const json& adapter = model.adapter(index);
        PortRef r{&adapter, &arrayAt(adapter, "ports")[p], index, p};
        PortEdit port = model.portMutable(r);
        // Traffic is settled up to `now` before the counters are zeroed.
        info::settleTraffic(model, port, now);
        json stats = mergedSection(port.view(), "statistics");
        for (auto& [key, value] : stats.items())
            info::zeroCounter(port, "statistics", key.c_str());
        info::zeroCounter(port, "port", "timeSinceLink");
        // trafficSinceMs is restarted only on ports that already carry it.
        if (port.port->contains("trafficSinceMs"))
            (*port.port)["trafficSinceMs"] = now;
        activateWwns(port, false);
        portcfg::activatePendingPortEnabled(*port.port);
    }
    return MX_OK;
}

void rebootFirmware(ModelEdit& model)
{
    for (size_t a = 0; a < model.adapterCount(); ++a) {
        const json& adapter = model.adapter(a);
        // An adapter is handed out for changing only when it has a pending download.
        if (auto f = adapter.find("firmware"); f != adapter.end() && f->is_object() && f->contains("pending"))
            activatePending(model.adapterMutable(a), true);
    }
}

}  // namespace mx::config

// ---- the library's calls ------------------------------------------------------------------

namespace {

// Reads an image file of this host, whole, as hex text for the request. 178 when it
// cannot be opened, 177 when it cannot be read, 264 when it is larger than any image.
int readImageFile(const char* path, std::string& hex)
{
    // A null or empty path gives the same status as a failed open.
    if (!path || !*path)
        return MX_ERR_FILE_OPEN;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return MX_ERR_FILE_OPEN;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    int status = MX_OK;
    for (;;) {
        // Reads interrupted by a signal are retried; any other read error ends the loop.
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            status = MX_ERR_FILE_READ;
            break;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buf, buf + n);
        // Reading stops as soon as the bytes exceed the maximum, so an oversized file is never
        // read whole. A file of exactly kMaxImageSize bytes passes.
        if (bytes.size() > mx::config::fw::kMaxImageSize) {
            status = mx::config::fw::kTooLarge;
            break;
        }
    }
    ::close(fd);
    if (status != MX_OK)
        return status;
    // Two lowercase digits per byte, high nibble first, which is the form inputImage decodes.
    static const char kHex[] = "0123456789abcdef";
    hex.clear();
    hex.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
    }
    return MX_OK;
}

// The file is read in the calling process, and only its hex text goes into the request. The
// adapter is named only when `address` is given. On success, a numeric pollStatus in the reply
// becomes the returned status.
MX_STATUS imageCall(const mx::OpDef& op, const MX_WWN* proxy, const MX_WWN* address, const char* path)
{
    return mx::guard([&]() -> int {
        std::string hex;
        if (int status = readImageFile(path, hex))
            return status;
        mx::json in = {{"image", std::move(hex)}};
        if (address)
            in["adapter"] = mx::addrText(*address);
        mx::json out;
        int status = mx::call(op, proxy, in, out);
        if (status == MX_OK && out.is_object())
            return static_cast<int>(mx::outU32Or(out, "pollStatus", MX_OK));
        return status;
    });
}

}  // namespace

extern "C" MX_STATUS MX_ImportHBAFileA(const char* path)
{
    const MX_WWN local{};
    return imageCall(mx::config::op("ImportHBAFileA"), &local, nullptr, path);
}

extern "C" MX_STATUS MX_VerifyFirmwareA(MX_WWN proxy, MX_WWN address, const char* path)
{
    return imageCall(mx::config::op("VerifyFirmwareA"), &proxy, &address, path);
}

extern "C" MX_STATUS MX_SendHBAFileA(MX_WWN proxy, MX_WWN address, const char* path)
{
    return imageCall(mx::config::op("SendHBAFileA"), &proxy, &address, path);
}

extern "C" MX_STATUS MX_DownloadFirmwareA(MX_WWN proxy, MX_WWN address, const char* path, uint32_t flags)
{
    // Any non-zero flag is refused before the file is opened.
    if (flags != 0)
        return MX_ERR_INVALID_ARG;
    return imageCall(mx::config::op("DownloadFirmwareA"), &proxy, &address, path);
}

extern "C" MX_STATUS MX_ResetHBA(MX_WWN proxy, MX_WWN address)
{
    return mx::guard([&]() -> int {
        mx::json out;
        // The reset request names only the adapter; there is no image.
        return mx::call(mx::config::op("ResetHBA"), &proxy, mx::json{{"adapter", mx::addrText(address)}}, out);
    });
}
