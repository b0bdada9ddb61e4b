// saveconfig: writes the current driver parameter values of a port (N) or of its driver's
// global list (G) into a new .dpv file that driverconfig applies.
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "config/driverconfig.h"
#include "config/dpvfile.h"
#include "config/paramlist.h"
#include "cli/platform.h"
#include "mgmt/call.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace kestro;
using namespace kestro::config;

namespace {

// Limits on the final path, after any repository prefix has been added: from 2 to 511 characters.
constexpr size_t kMinPathLength = 2;
constexpr size_t kMaxPathLength = 511;
// The command's status when the file exists or cannot be written.
constexpr int32_t kFileRefused = 160;

void printUsage() { std::printf("%s\n", HELP_SAVE_CONFIG); }

// Whether anything is at `path`: a file that opens for reading, or any entry at all
// (an unreadable file, a link).
bool exists(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO. Whatever blocks the open, such as missing
    // read permission or a dangling link, is still caught by the lstat test.
    if (platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)))
        return true;
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

int allocationFailed(uint32_t records)
{
    std::printf("\nKESTRO_SaveConfig: Error: Unable to allocate buffer of size %d.\n",
                static_cast<int>(records * sizeof(MX_DRIVER_PARAM)));
    return 1;
}

}  // namespace

KESTRO_HANDLER(KESTRO_SaveConfig)
{
    if (!record || record->argc < 1)
        return 4;
    // Exactly three arguments: the adapter, the file name and the N or G flag.
    if (record->argc != 3) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        printUsage();
        return -1;
    }
    const char* flag = record->argv[2];
    // Only the first character of the flag is read, so "Global" counts as G.
    bool global = flag[0] == 'g' || flag[0] == 'G';
    bool adapter = flag[0] == 'n' || flag[0] == 'N';
    if (!global && !adapter) {
        std::printf("\nERROR: Invalid flag specified: %s\n\n", flag);
        printUsage();
        return -1;
    }
    std::printf("\nSave Config for %s to file %s (%c)\n\n", record->argv[0], record->argv[1], flag[0]);
    Port port(record->address);
    // The port is opened before the path is checked, so an unreachable adapter is reported first.
    if (MX_STATUS status = port.open(Failure{nullptr}))
        return status;

    std::string path = record->argv[1];
    // A bare name goes into the repository directory: "a.dpv" becomes repositoryDir() + "/a.dpv".
    // Any slash or backslash leaves the path as typed.
    if (path.find('/') == std::string::npos && path.find('\\') == std::string::npos)
        path = repositoryDir() + "/" + path;
    if (path.size() < kMinPathLength || path.size() > kMaxPathLength) {
        std::printf("\nKESTRO_SaveConfig: Error on length of file name string; length = %d; max length is 510 "
                    "characters.\n",
                    static_cast<int>(path.size()));
        return 1;
    }
    // An existing entry is never overwritten; the command stops with 160 before any parameter is
    // read.
    if (exists(path)) {
        std::printf("\nKESTRO_SaveConfig: Error: file %s already exists, use a file name that does not yet exist.\n",
                    path.c_str());
        return kFileRefused;
    }

    AttrBlock attrs(kHbaAttributes);
    if (!attrs) {
        std::printf("\nKESTRO_SaveConfig: Error: Unable to allocate buffer for HBA Attributes\n");
        return 1;
    }
    if (MX_STATUS status =
            port.read(attrs, withoutLibraryText("\nKESTRO_SaveConfig: Error MX_GetHBAAttributes call failed (%d)\n")))
        return status;
    uint32_t driverType = 0;
    MX_STATUS status = port.driverType(driverType);
    if (status != MX_OK) {
        std::printf("\nKESTRO_SaveConfig: Error: unable to get driver type; status = %x.\n", status);
        return status;
    }
    AttrValue versionValue = attrs.get(MX_HBAATTR_DRIVER_VERSION);
    // A missing version is only reported; the command continues with whatever text the value
    // gives.
    if (!versionValue.present()) {
        if (versionValue.failed() && versionValue.status != MX_ERR_ATTR_NOT_FOUND)
            std::printf("nKESTRO_SaveConfig: ERROR: MX_GetAttributeValue call failed for Driver version Attribute; "
                        "status = (%d)\n",
                        versionValue.status);
        else
            std::printf("nKESTRO_SaveConfig: ERROR: MX_GetAttributeValue call could not find Driver version "
                        "Attribute ID\n");
    }
    std::string version = versionValue.text();
    AttrValue nameValue = attrs.get(MX_HBAATTR_DRIVER_NAME);
    std::string driverName = nameValue.text();
    if (!nameValue.present())
        std::printf("nKESTRO_SaveConfig: ERROR: MX_GetAttributeValue call could not find Driver name Attribute ID\n");
    // The version text is reworked by driver type first, and the token is then chosen from the
    // reworked text.
    version = dpv::driverVersionText(driverType, version);
    const char* token = dpv::driverToken(driverType, version, driverName);

    // The list is read with room for as many parameters as a file takes; a driver that
    // has more cannot be saved.
    ParamList list;
    const uint32_t maxParams = static_cast<uint32_t>(dpv::kMaxParams);
    auto get = global ? MX_GetDriverParamsGlobal : MX_GetDriverParams;
    // The first room and the last argument are both maxParams; a list the library says needs more
    // ends at read.tooLarge with status 1.
    ListRead read = readGrowingList(
        list, maxParams,
        [&](ParamList& l) { return get(port.proxy(), port.address(), l.records(), l.countWord()); }, maxParams);
    if (read.allocFailed)
        return allocationFailed(read.secondAttempt ? read.needed : maxParams);
    if (read.tooLarge) {
        std::printf("\nKESTRO_SaveConfig: Error: too many parameters for .dpv file = %d.\n",
                    static_cast<int>(read.needed));
        return 1;
    }
    if (!read.ok()) {
        // The two messages differ: after a second attempt the status prints in hex, after the
        // first in decimal with "(b)".
        std::printf(read.secondAttempt ? "\nKESTRO_SaveConfig: Error: MX_GetDriverParams(Global) call failed (%x)\n"
                                       : "\nKESTRO_SaveConfig: Error: MX_GetDriverParams(Global) call failed (b) (%d)\n",
                    read.status);
        return read.status;
    }
    // The count the library reported is checked against maxParams again, even after a successful
    // read.
    if (list.reported() > maxParams) {
        std::printf("\nKESTRO_SaveConfig: Error: too many parameters in .dpv file = %d.\n",
                    static_cast<int>(list.reported()));
        return 1;
    }

    // The image starts zero-filled; buildImage sets length to the number of bytes actually used.
    std::vector<char> image(dpv::kImageSize, 0);
    size_t length = 0;
    if (!dpv::buildImage(image.data(), token, version, list.records(), list.count(), length)) {
        std::printf("\nKESTRO_SaveConfig: Corrupted parameter info. Unable to save parameters.\n");
        return 1;
    }

    size_t written = 0;
    // Both write failures end with 160, the same status as an existing file.
    switch (dpv::writeNewFile(path.c_str(), image.data(), length, written)) {
    case dpv::WriteResult::NotCreated:
        std::printf("\nKESTRO_SaveConfig: Error: unable to create file %s for writing.\n", path.c_str());
        return kFileRefused;
    case dpv::WriteResult::Short:
        std::printf("\nKESTRO_SaveConfig: Error: # characters written = %d; # of characters desired = %d.\n",
                    static_cast<int>(written), static_cast<int>(length));
        return kFileRefused;
    case dpv::WriteResult::Written: break;
    }
    std::printf("\nKESTRO_SaveConfig: Success writing driver parameters to file %s.\n", path.c_str());
    // status still holds the driver-type result, which can only be MX_OK at this point, since any
    // other value returned earlier.
    return status;
}
