// The .dpv reader: an image of up to 4095 bytes as driverconfig reads it (token, count,
// parameter items, each item's name=value), and the image writer's output read back.
#include "config/dpvfile.h"
#include "fuzz_support.h"
#include "lib/config/driverparams.h"

#include <cstring>
#include <string>
#include <vector>

using namespace kestro::config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs of kImageSize bytes or more are rejected, so the zero-filled image always ends in at
    // least one NUL.
    if (size >= dpv::kImageSize)
        return -1;
    std::vector<char> image(dpv::kImageSize, 0);
    std::memcpy(image.data(), data, size);

    std::string token = dpv::readToken(image.data());
    for (uint32_t type : {0u, 5u, 6u, 11u, 12u, 99u})
        dpv::driverTokenMatches(type, token, "vdnfc");
    int count = 0;
    // Items are split only when the count reads and lies from 0 to kMaxParams.
    if (dpv::readCount(image.data(), count) && count >= 0 && count <= dpv::kMaxParams) {
        std::vector<std::string> items;
        // A negative result is taken as a full read, which must then give exactly `count` items.
        if (dpv::splitItems(image.data(), size, count, items) < 0) {
            if (items.size() != static_cast<size_t>(count))
                fuzz::finding("splitItems count");
            // Each item as the library reads it; what reads back is written again and read
            // the same.
            std::vector<MX_DRIVER_PARAM> params;
            for (const std::string& item : items) {
                std::string name;
                uint32_t value = 0;
                // Names over 31 bytes are skipped; shorter ones are copied into the zeroed name,
                // which leaves their terminator in place.
                if (!mx::config::parseNameValue(item, name, value) || name.size() > 31)
                    continue;
                MX_DRIVER_PARAM p;
                std::memset(&p, 0, sizeof p);
                std::memcpy(p.name, name.data(), name.size());
                p.currentValue = value;
                params.push_back(p);
            }
            std::vector<char> again(dpv::kImageSize, 0);
            size_t length = 0;
            if (dpv::buildImage(again.data(), token, "1.0", params.data(), static_cast<uint32_t>(params.size()),
                                length)) {
                if (length >= dpv::kImageSize)
                    fuzz::finding("image too long");
                int recount = 0;
                std::vector<std::string> reread;
                // The rebuilt image must give back one item per parameter kept, again with a
                // negative split result.
                if (!dpv::readCount(again.data(), recount) || recount != static_cast<int>(params.size()) ||
                    dpv::splitItems(again.data(), length, recount, reread) >= 0)
                    fuzz::finding("a built image does not read back");
            }
        }
    }
    // Fixed speed texts are checked on every run, whatever the input.
    for (const char* text : {"0", "16", "0x20"})
        dpv::linkSpeedTextValid(text);
    return 0;
}
