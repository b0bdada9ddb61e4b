// Attribute buffers. The model names attributes by meaning; one table per attribute
// space maps each 16-bit identifier to its model key and value kind. An operation
// answers the plain values of a port (collectAttrs); the calling side packs them into
// the caller's opaque block (encodeAttrBlock), which MX_GetAttributeValue reads.
#pragma once

#include "lib/core/host.h"

#include <cstdint>
#include <vector>

namespace mx {

enum class AttrKind : uint8_t {
    Text,   // NUL-terminated string
    U32,    // 32-bit number, host byte order
    U64,    // 64-bit number, host byte order
    U8,     // one byte
    Bytes,  // byte array, written in the model as hex text ("20:00:..." or "0090fa...")
};

struct AttrDef {
    uint16_t id;
    const char* key;
    AttrKind kind;
};

// Attribute spaces.
const std::vector<AttrDef>& hbaAttrDefs();     // adapter (PCI function) attributes 513-593
const std::vector<AttrDef>& hbaAttrDefs2();    // second adapter space (1-9, 4097-4115)
const std::vector<AttrDef>& portAttrDefs();    // port attributes 769-866
const std::vector<AttrDef>& portAttrDefs2();   // second port space (1-5, 4097-4106)
const std::vector<AttrDef>& portStatDefs();    // port statistics 1026-1063
const std::vector<AttrDef>& portStatDefs2();   // second statistics space (2-29)
const std::vector<AttrDef>& serverAttrDefs();  // server attributes 257-265

const AttrDef* findAttrDef(const std::vector<AttrDef>& defs, const char* key);

// The plain values of `section` for every identifier of `defs`, as a JSON array of
// [id, kind, value...] entries. A key missing from the section is left out (the
// reader gets "attribute not found"); a null value is present but empty; an object
// {"status": N} fails that value with status N; {"raw": "hex"} gives bytes of any length.
json collectAttrs(const json& section, const std::vector<AttrDef>& defs);

// Packs collected values into the caller's block. Returns 0, or MX_ERR_BUFFER_TOO_SMALL
// with *size set to the size needed (the block is then left untouched).
int encodeAttrBlock(const json& values, void* buffer, uint32_t* size);

// Reads a number written as a JSON number or as "0x..." / decimal text.
bool jsonNumber(const json& value, uint64_t& number);
// Hex text ("20:00:00:90", "00-90-fa", "0090fa") to bytes; false when malformed.
bool hexBytes(const std::string& text, std::vector<uint8_t>& bytes);

}  // namespace mx
