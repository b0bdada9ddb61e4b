// The maintenance calls: each builds its operation's plain inputs from the caller's
// arguments and fills the caller's buffers from the plain outputs.
#include "lib/maint/maint_ops.h"

#include "lib/core/address.h"
#include "mgmt/mx_maint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using mx::json;
using mx::maint::op;

// Builds the input object that every adapter-addressed call starts from: the adapter's address as
// text under "adapter". Each caller then adds its own keys to it.
json withPort(const MX_WWN& address) { return json{{"adapter", mx::addrText(address)}}; }

// Always yields exactly six strings, so the operation sees a list of fixed length. A null array,
// or a null entry, becomes an empty string; for example {"a", nullptr, ...} gives ["a", "", ...].
json paramsOf(const char* const params[6])
{
    json list = json::array();
    for (int i = 0; i < 6; ++i)
        list.push_back(params && params[i] ? params[i] : "");
    return list;
}

// Writes the text into an existing regular file, never through a link.
int writeInto(const char* path, const std::string& text)
{
    // Without O_CREAT the file must already exist. O_NOFOLLOW makes the open fail when the last
    // path component is a symbolic link. Both cases return MX_ERR_FILE_OPEN.
    int fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return MX_ERR_FILE_OPEN;
    struct stat st;
    int status = 0;
    // Only a regular file gets truncated, so a device or FIFO is refused before anything is
    // written. Truncating also means no tail of an older, longer content is left after the new
    // text.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
        status = MX_ERR_FILE_OPEN;
    } else {
        size_t done = 0;
        // A write may take fewer bytes than asked, so the loop resumes at offset done. A write
        // interrupted by a signal is retried rather than failing the call.
        while (done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                status = MX_ERR_FILE_OPEN;
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    // A failed close is reported only when the writing itself succeeded, so the first error is the
    // one returned.
    if (::close(fd) != 0 && status == 0)
        status = MX_ERR_FILE_OPEN;
    return status;
}

// A value-initialized address. The property-tree and report calls, which take no proxy argument,
// pass it as their proxy.
MX_WWN thisHost() { return MX_WWN{}; }

}  // namespace

extern "C" MX_STATUS MX_RunFwCli(MX_WWN proxy, MX_WWN address, const char* commandLine, const char* outputFile)
{
    return mx::guard([&]() -> int {
        if (!commandLine || !outputFile)
            return MX_ERR_INVALID_ARG;
        // The answer is written into a file of this host: the adapter must be one of it.
        if (!mx::isZeroAddr(proxy))
            return 122;
        json in = withPort(address);
        in["commandLine"] = commandLine;
        json out;
        if (int status = mx::call(op("RunFwCli"), &proxy, in, out))
            return status;
        // The file is touched only after the operation succeeded, so a failed call leaves the
        // caller's file as it was.
        return writeInto(outputFile, mx::outText(out, "output"));
    });
}

// The four numbers travel unchanged under their own keys, with idOrAddress sent as "address". The
// output object is never read: only the status comes back.
extern "C" MX_STATUS MX_SecretCommand(MX_WWN proxy, MX_WWN address, uint32_t command, uint32_t type, uint32_t idOrAddress,
                                      uint32_t wordCount)
{
    return mx::guard([&] {
        json in = withPort(address);
        in["command"] = command;
        in["type"] = type;
        in["address"] = idOrAddress;
        in["wordCount"] = wordCount;
        json out;
        return mx::call(op("SecretCommand"), &proxy, in, out);
    });
}

// MalTest and FalchionTest send identical inputs and differ only in the operation they name. On
// the model side, only FalchionTest requires the adapter to exist.
extern "C" MX_STATUS MX_MalTest(MX_WWN proxy, MX_WWN address, uint32_t opcode, const char* const params[6])
{
    return mx::guard([&] {
        json in = withPort(address);
        in["opcode"] = opcode;
        in["params"] = paramsOf(params);
        json out;
        return mx::call(op("MalTest"), &proxy, in, out);
    });
}

extern "C" MX_STATUS MX_FalchionTest(MX_WWN proxy, MX_WWN address, uint32_t opcode, const char* const params[6])
{
    return mx::guard([&] {
        json in = withPort(address);
        in["opcode"] = opcode;
        in["params"] = paramsOf(params);
        json out;
        return mx::call(op("FalchionTest"), &proxy, in, out);
    });
}

// log is a caller buffer. Its first four bytes hold the room, in entries, on input and receive the
// entry count on output. The entries themselves start MX_CNA_EVENT_LOG_HEADER bytes in.
extern "C" MX_STATUS MX_CNA_GetEventLog(MX_WWN proxy, MX_WWN address, void* log)
{
    return mx::guard([&]() -> int {
        if (!log)
            return MX_ERR_INVALID_ARG;
        json out;
        if (int status = mx::call(op("CNA_GetEventLog"), &proxy, withPort(address), out))
            return status;
        std::vector<MX_CNA_EVENT_ENTRY> entries;
        for (const json& e : mx::outArray(out, "entries")) {
            MX_CNA_EVENT_ENTRY r;
            // Zeroing each entry first keeps severity and description null-terminated, because at
            // most sizeof-1 bytes of each text are copied.
            std::memset(&r, 0, sizeof r);
            r.sequenceNumber = mx::outU32(e, "sequence");
            r.timeStamp = mx::outU32(e, "time");
            std::string severity = mx::outText(e, "severity"), description = mx::outText(e, "description");
            // Longer text is cut. With a 32-byte field, a 40-byte description keeps its first 31
            // bytes plus the terminator.
            std::memcpy(r.severity, severity.data(), std::min(severity.size(), sizeof r.severity - 1));
            std::memcpy(r.description, description.data(), std::min(description.size(), sizeof r.description - 1));
            r.errorCode = mx::outU32(e, "errorCode");
            entries.push_back(r);
        }
        uint32_t room;
        // memcpy reads the room without assuming the caller's buffer is aligned for a uint32_t.
        std::memcpy(&room, log, sizeof room);
        uint32_t count = static_cast<uint32_t>(entries.size());
        // The count is stored before the room check, so a too-small buffer still tells the caller
        // how much to allocate. With room 2 and 5 entries, the header becomes 5, no entries are
        // copied, and the result is MX_ERR_BUFFER_TOO_SMALL.
        std::memcpy(log, &count, sizeof count);
        if (room < count)
            return MX_ERR_BUFFER_TOO_SMALL;
        if (count)
            std::memcpy(static_cast<uint8_t*>(log) + MX_CNA_EVENT_LOG_HEADER, entries.data(), count * sizeof(MX_CNA_EVENT_ENTRY));
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_CNA_ClearEventLog(MX_WWN proxy, MX_WWN address)
{
    return mx::guard([&] {
        json out;
        return mx::call(op("CNA_ClearEventLog"), &proxy, withPort(address), out);
    });
}

extern "C" MX_STATUS MX_NixiReport(uint32_t level, uint32_t)
{
    return mx::guard([&]() -> int {
        MX_WWN proxy = thisHost();
        json out;
        if (int status = mx::call(op("NixiReport"), &proxy, json{{"level", level}}, out))
            return status;
        // The report is printed to standard output rather than returned; the caller gets only the
        // status.
        std::fputs(mx::outText(out, "report").c_str(), stdout);
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_GetNixiPropValFromPath(const char* path, char* value, uint32_t* size, uint32_t* nixiStatus)
{
    return mx::guard([&]() -> int {
        if (!path || !value || !size || !nixiStatus)
            return MX_ERR_INVALID_ARG;
        MX_WWN proxy = thisHost();
        json out;
        int status = mx::call(op("GetNixiPropValFromPath"), &proxy, json{{"path", path}}, out);
        *nixiStatus = out.is_object() ? mx::outU32Or(out, "nixiStatus", 0) : 0;
        if (status)
            return status;
        const std::string& v = mx::outText(out, "value");
        // *size is in and out: the room in bytes, terminator included. The value "abc" needs 4.
        // With *size 3 it becomes 4 and the result is MX_ERR_BUFFER_TOO_SMALL; with 4 or more, the
        // text and its null are copied and *size becomes 4.
        if (v.size() + 1 > *size) {
            *size = static_cast<uint32_t>(v.size() + 1);
            return MX_ERR_BUFFER_TOO_SMALL;
        }
        std::memcpy(value, v.c_str(), v.size() + 1);
        *size = static_cast<uint32_t>(v.size() + 1);
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_SetNixiPropValFromPath(const char* path, const char* value, uint32_t length, uint32_t* nixiStatus)
{
    return mx::guard([&]() -> int {
        // value need not be null-terminated: exactly length bytes are sent. length must stay below
        // MX_NIXI_VALUE_SIZE.
        if (!path || !value || !nixiStatus || length >= MX_NIXI_VALUE_SIZE)
            return MX_ERR_INVALID_ARG;
        MX_WWN proxy = thisHost();
        json out;
        int status = mx::call(op("SetNixiPropValFromPath"), &proxy, json{{"path", path}, {"value", std::string(value, length)}}, out);
        *nixiStatus = out.is_object() ? mx::outU32Or(out, "nixiStatus", 0) : 0;
        return status;
    });
}

extern "C" MX_STATUS MX_DoNixiActionFromPath(const char* path, uint32_t count, const char* const* params, uint32_t* nixiStatus)
{
    return mx::guard([&]() -> int {
        // params may be null only when count is 0. Each entry is expected as name=value;
        // doNixiAction checks the form.
        if (!path || !nixiStatus || count > MX_NIXI_MAX_PARAMS || (count && !params))
            return MX_ERR_INVALID_ARG;
        json list = json::array();
        for (uint32_t i = 0; i < count; ++i)
            list.push_back(params[i] ? params[i] : "");
        MX_WWN proxy = thisHost();
        json out;
        int status = mx::call(op("DoNixiActionFromPath"), &proxy, json{{"path", path}, {"params", list}}, out);
        *nixiStatus = out.is_object() ? mx::outU32Or(out, "nixiStatus", 0) : 0;
        return status;
    });
}

extern "C" MX_STATUS MX_EraseAdapterConfig(MX_WWN proxy, MX_WWN address, uint32_t type)
{
    return mx::guard([&]() -> int {
        json in = withPort(address);
        in["type"] = type;
        json out;
        if (int status = mx::call(op("EraseAdapterConfig"), &proxy, in, out))
            return status;
        // The operation's eraseStatus becomes this call's result. A successful erase that still
        // needs a reboot therefore returns that non-zero status.
        return static_cast<int>(mx::outU32(out, "eraseStatus"));
    });
}

extern "C" MX_STATUS MX_iSCSI_SetBootSession(MX_WWN proxy, MX_WWN address, const MX_ISCSI_BOOT_SESSION* session, uint32_t enable)
{
    return mx::guard([&]() -> int {
        // targetName must hold a null inside its array so it can be read as a C string. enable
        // must be 0 or 1.
        if (!session || enable > 1 || !memchr(session->targetName, 0, sizeof session->targetName))
            return MX_ERR_INVALID_ARG;
        json in = withPort(address);
        in["targetName"] = session->targetName;
        in["byTsih"] = session->byTsih != 0;
        in["enable"] = enable != 0;
        // A session is found either by its TSIH, or by its ISID qualifier together with its target
        // address, the same two ways iscsiSetBootSession searches.
        if (session->byTsih) {
            in["tsih"] = session->tsih;
        } else {
            char text[INET6_ADDRSTRLEN] = {};
            // ipVersion 6 selects IPv6 and reads 16 bytes of targetIp; any other value selects
            // IPv4 and reads 4.
            int family = session->ipVersion == 6 ? AF_INET6 : AF_INET;
            if (!inet_ntop(family, session->targetIp, text, sizeof text))
                return MX_ERR_INVALID_ARG;
            in["isidQualifier"] = session->isidQualifier;
            in["targetIp"] = text;
        }
        json out;
        return mx::call(op("iSCSI_SetBootSession"), &proxy, in, out);
    });
}

extern "C" MX_STATUS MX_SetDebugTraces(MX_WWN proxy, uint32_t component, uint32_t level)
{
    return mx::guard([&] {
        json out;
        // The component and level go unchecked here; the operation rejects an unknown component.
        return mx::call(op("SetDebugTraces"), &proxy, json{{"component", component}, {"level", level}}, out);
    });
}
