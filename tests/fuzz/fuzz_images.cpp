// The binary images the library reads from the model and from files: firmware images
// (header, models, version, checksum, signature), VPD byte images walked entry by entry,
// SFF pages A0h/A2h and PCI configuration spaces. The first byte picks the reader; the
// rest is the image.
#include "fuzz_support.h"
#include "lib/config/firmware.h"
#include "lib/diag/inspect.h"
#include "lib/diag/sff.h"
#include "mgmt/mx_diag.h"

#include <cstring>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return -1;
    const uint8_t which = data[0] % 4;
    std::span<const uint8_t> image(data + 1, size - 1);
    switch (which) {
    case 0: {
        // An image that checks whole must name its models and version, and a made image
        // with what it names checks whole again.
        mx::config::fw::ImageInfo info;
        if (mx::config::fw::checkImage(image, info) == 0) {
            std::string models;
            for (const std::string& m : info.models)
                models += (models.empty() ? "" : ",") + m;
            const uint8_t body[] = {1, 2, 3};
            std::vector<uint8_t> again = mx::config::fw::makeImage(models, info.version, body, info.isSigned);
            mx::config::fw::ImageInfo reread;
            if (!models.empty() && mx::config::fw::checkImage(again, reread) != 0)
                fuzz::finding("a made image does not check");
        }
        break;
    }
    case 1: {
        // The walk ends, never reads outside the image, and gives at most one entry per
        // three bytes of it.
        std::vector<uint8_t> copy(image.begin(), image.end());  // exact size: ASan sees overreads
        MX_VPD_CURSOR cursor{copy.data(), static_cast<uint32_t>(copy.size()), 0, 0};
        char keyword[8];
        uint8_t value[256];
        size_t entries = 0;
        while (MX_GetNextVpdEntry(&cursor, keyword, sizeof keyword, value, sizeof value)) {
            if (++entries > copy.size() / 3 + 1)
                fuzz::finding("the VPD walk does not end");
            if (keyword[sizeof keyword - 1] != 0 || value[sizeof value - 1] != 0)
                fuzz::finding("a VPD entry is not terminated");
        }
        break;
    }
    case 2: {
        std::vector<uint8_t> a0(256, 0), a2(256, 0);
        std::memcpy(a0.data(), image.data(), std::min<size_t>(image.size(), 256));
        if (image.size() > 256)
            std::memcpy(a2.data(), image.data() + 256, std::min<size_t>(image.size() - 256, 256));
        mx::diag::decodeSff(a0.data(), a2.data());
        break;
    }
    default: {
        std::vector<uint8_t> config(image.begin(), image.end());
        uint32_t layout = mx::diag::pciLayout(config);
        if (layout > 5)
            fuzz::finding("an unknown PCI layout code");
        break;
    }
    }
    return 0;
}
