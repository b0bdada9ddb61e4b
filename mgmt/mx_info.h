// Management library calls of the adapter and port information area.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

// Attribute blocks: `size` holds the buffer size on entry and the size used (or, with
// MX_ERR_BUFFER_TOO_SMALL, the size needed) on return. Values are read with
// MX_GetAttributeValue.
MX_STATUS MX_GetHBAAttributes(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size);
MX_STATUS MX_GetHBAAttributes2(MX_WWN address, void* buffer, uint32_t* size);
MX_STATUS MX_GetPortAttributes(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size);
MX_STATUS MX_GetPortAttributes2(MX_WWN address, void* buffer, uint32_t* size);
MX_STATUS MX_GetPortStatistics(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size);
MX_STATUS MX_GetPortStatistics2(MX_WWN address, void* buffer, uint32_t* size);
// Server attributes of the host (257 host name, 262 driver capabilities, ...).
MX_STATUS MX_GetServerAttributes(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size);

// Whether an adapter has a capability: value 1 = supported, 255 = not reported.
MX_STATUS MX_GetHBAFeature(MX_WWN proxy, MX_WWN address, uint32_t feature, uint32_t* value);
// Driver type of the port's driver (9 = target-mode driver).
MX_STATUS MX_GetDriverType(MX_WWN proxy, MX_WWN address, uint32_t* type);
// Name of a numeric HBA type; the buffer holds at least 24 bytes. 0 when named.
MX_STATUS MX_GetAdapterType(uint32_t type, char* name);

#ifdef __cplusplus
}  // extern "C"
#endif
