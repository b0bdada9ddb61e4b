// World wide names a port may take.
#include "mgmt/mx_virt.h"

// IEEE name formats a port name may use: the IEEE form (10:00:...), and the registered
// and extended forms whose first hex digit is 2, 3, 5, C, D, E or F.
extern "C" MX_STATUS MX_ValidateWwn(MX_WWN name)
{
    uint8_t format = name.wwn[0] >> 4;
    if (name.wwn[0] == 0x10 && name.wwn[1] == 0x00)
        return MX_OK;
    switch (format) {
    case 0x2: case 0x3: case 0x5: case 0xC: case 0xD: case 0xE: case 0xF:
        return MX_OK;
    default:
        return MX_ERR_INVALID_WWN;
    }
}
