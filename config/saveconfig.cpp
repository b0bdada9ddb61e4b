// saveconfig: writes the current driver parameter values of a port (N) or of its driver's
// global list (G) into a new .dpv file that driverconfig applies.
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "config/driverconfig.h"
#include "config/dpvfile.h"
#include "config/paramlist.h"
#include "mgmt/mxutil.h"
#include "mgmt/replybuffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace drvparams;

namespace {

constexpr uint32_t kHbaAttrBufferSize = 4096;
constexpr uint16_t kHbaAttrDriverName = 525;
constexpr uint16_t kHbaAttrDriverVersion = 533;
constexpr size_t kMinPathLength = 2;
constexpr size_t kMaxPathLength = 511;


void printUsage() { std::printf("%s\n", HELP_SAVE_CONFIG); }

// Whether anything is at `path`: a file that opens for reading, or any entry at all
// (an unreadable file, a link).
bool exists(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A text attribute of an attribute block; false when it is not there.
bool textAttr(const void* block, uint16_t id, std::string& text, int32_t& status)
{
    uint16_t length = 0;
    status = 0;
    const char* value = static_cast<const char*>(MX_GetAttributeValue(block, id, &length, &status));
    if (!value || status != 0)
        return false;
    text.assign(value, strnlen(value, length));
    return true;
}

}  // namespace

KESTRO_HANDLER(KESTRO_SaveConfig)
{
    if (!record || record->argc < 1)
        return 4;
    if (record->argc != 3) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        printUsage();
        return -1;
    }
    const char* flag = record->argv[2];
    bool global = flag[0] == 'g' || flag[0] == 'G';
    bool adapter = flag[0] == 'n' || flag[0] == 'N';
    if (!global && !adapter) {
        std::printf("\nERROR: Invalid flag specified: %s\n\n", flag);
        printUsage();
        return -1;
    }
    std::printf("\nSave Config for %s to file %s (%c)\n\n", record->argv[0], record->argv[1], flag[0]);
    MX_WWN proxy;
    MX_STATUS status;
    if (!proxyFor(proxy, status))
        return status;

    std::string path = record->argv[1];
    if (path.find('/') == std::string::npos && path.find('\\') == std::string::npos)
        path = repositoryDir() + "/" + path;
    if (path.size() < kMinPathLength || path.size() > kMaxPathLength) {
        std::printf("\nKESTRO_SaveConfig: Error on length of file name string; length = %d; max length is 510 "
                    "characters.\n",
                    static_cast<int>(path.size()));
        return 1;
    }
    if (exists(path)) {
        std::printf("\nKESTRO_SaveConfig: Error: file %s already exists, use a file name that does not yet exist.\n",
                    path.c_str());
        return 160;
    }

    ReplyBuffer attrs = allocReplyBuffer(kHbaAttrBufferSize);
    if (!attrs) {
        std::printf("\nKESTRO_SaveConfig: Error: Unable to allocate buffer for HBA Attributes\n");
        return 1;
    }
    uint32_t size = kHbaAttrBufferSize;
    status = MX_GetHBAAttributes(proxy, record->address, attrs.get(), &size);
    if (status != MX_OK) {
        std::printf("\nKESTRO_SaveConfig: Error MX_GetHBAAttributes call failed (%d)\n", status);
        return status;
    }
    uint32_t driverType = 0;
    status = MX_GetDriverType(proxy, record->address, &driverType);
    if (status != MX_OK) {
        std::printf("\nKESTRO_SaveConfig: Error: unable to get driver type; status = %x.\n", status);
        return status;
    }
    std::string version, driverName;
    int32_t valueStatus = 0;
    if (!textAttr(attrs.get(), kHbaAttrDriverVersion, version, valueStatus)) {
        if (valueStatus != 0 && valueStatus != MX_ERR_ATTR_NOT_FOUND)
            std::printf("nKESTRO_SaveConfig: ERROR: MX_GetAttributeValue call failed for Driver version Attribute; "
                        "status = (%d)\n",
                        valueStatus);
        else
            std::printf("nKESTRO_SaveConfig: ERROR: MX_GetAttributeValue call could not find Driver version "
                        "Attribute ID\n");
    }
    if (!textAttr(attrs.get(), kHbaAttrDriverName, driverName, valueStatus))
        std::printf("nKESTRO_SaveConfig: ERROR: MX_GetAttributeValue call could not find Driver name Attribute ID\n");
    version = dpv::driverVersionText(driverType, version);
    const char* token = dpv::driverToken(driverType, version, driverName);

    ParamList list;
    uint32_t room = dpv::kMaxParams;
    if (!list.allocate(room)) {
        std::printf("\nKESTRO_SaveConfig: Error: Unable to allocate buffer of size %d.\n",
                    static_cast<int>(room * sizeof(MX_DRIVER_PARAM)));
        return 1;
    }
    auto get = global ? MX_GetDriverParamsGlobal : MX_GetDriverParams;
    status = get(proxy, record->address, list.records, &list.count);
    if (status == MX_ERR_BUFFER_TOO_SMALL || status == MX_ERR_LIST_TOO_SMALL) {
        if (list.count > static_cast<uint32_t>(dpv::kMaxParams)) {
            std::printf("\nKESTRO_SaveConfig: Error: too many parameters for .dpv file = %d.\n",
                        static_cast<int>(list.count));
            return 1;
        }
        room = list.count;
        if (!list.allocate(room)) {
            std::printf("\nKESTRO_SaveConfig: Error: Unable to allocate buffer of size %d.\n",
                        static_cast<int>(room * sizeof(MX_DRIVER_PARAM)));
            return 1;
        }
        status = get(proxy, record->address, list.records, &list.count);
        if (status != MX_OK) {
            std::printf("\nKESTRO_SaveConfig: Error: MX_GetDriverParams(Global) call failed (%x)\n", status);
            return status;
        }
    } else if (status != MX_OK) {
        std::printf("\nKESTRO_SaveConfig: Error: MX_GetDriverParams(Global) call failed (b) (%d)\n", status);
        return status;
    }
    if (list.count > static_cast<uint32_t>(dpv::kMaxParams)) {
        std::printf("\nKESTRO_SaveConfig: Error: too many parameters in .dpv file = %d.\n",
                    static_cast<int>(list.count));
        return 1;
    }

    std::vector<char> image(dpv::kImageSize, 0);
    size_t length = 0;
    if (!dpv::buildImage(image.data(), token, version, list.records, list.count, length)) {
        std::printf("\nKESTRO_SaveConfig: Corrupted parameter info. Unable to save parameters.\n");
        return 1;
    }

    size_t written = 0;
    switch (dpv::writeNewFile(path.c_str(), image.data(), length, written)) {
    case dpv::WriteResult::NotCreated:
        std::printf("\nKESTRO_SaveConfig: Error: unable to create file %s for writing.\n", path.c_str());
        return 160;
    case dpv::WriteResult::Short:
        std::printf("\nKESTRO_SaveConfig: Error: # characters written = %d; # of characters desired = %d.\n",
                    static_cast<int>(written), static_cast<int>(length));
        return 160;
    case dpv::WriteResult::Written: break;
    }
    std::printf("\nKESTRO_SaveConfig: Success writing driver parameters to file %s.\n", path.c_str());
    return status;
}
