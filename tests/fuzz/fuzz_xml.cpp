// The XML files of the encryption commands, read by the library's file calls against a
// scratch host: an eLUN association file, a policy file and a key manager client
// configuration. The first byte picks the file kind; the rest is the file. Whatever the
// text, a call answers a status; a file that reads changes the scratch host, which is put
// back after the input.
#include "fuzz_support.h"
#include "lib/core/model.h"
#include "mgmt/mxapi.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

std::unique_ptr<fuzz::HostSnapshot> gSnapshot;
std::string gFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string host = fuzz::makeScratchHost();
    fuzz::silenceStdout();
    gSnapshot = std::make_unique<fuzz::HostSnapshot>(host);
    gFile = host + "/../input.xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return -1;
    int fd = ::open(gFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fuzz::finding("cannot write the input file");
    if (::write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1))
        fuzz::finding("cannot write the input file");
    ::close(fd);

    MX_WWN local{};
    switch (data[0] % 3) {
    case 0:
        MX_AssociateELun(&local, nullptr, "ELUN-600601603EA01234-0001", gFile.c_str());
        MX_AssociateELun(&local, nullptr, nullptr, gFile.c_str());
        break;
    case 1:
        MX_ApplyPolicy(&local, nullptr, gFile.c_str());
        break;
    default:
        MX_ConfigureKeyManagerClient(&local, nullptr, gFile.c_str());
        break;
    }
    if (gSnapshot->changed())
        gSnapshot->restore();
    return 0;
}
