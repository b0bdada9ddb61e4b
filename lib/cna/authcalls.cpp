// The DH-CHAP calls: each builds its operation's plain inputs from the caller's records
// and its record from the plain outputs, field by field.
#include "lib/cna/auth.h"
#include "lib/cna/cna_ops.h"

#include "lib/core/address.h"
#include "lib/core/attrs.h"
#include "mgmt/mx_cna.h"

#include <cstring>
#include <string>

namespace {

using mx::json;

// Each byte becomes two lowercase hex digits, high nibble first: {0x3a, 0x05} gives "3a05", and a
// size of 0 gives an empty string.
std::string hexOf(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        text[2 * i] = digits[data[i] >> 4];
        text[2 * i + 1] = digits[data[i] & 0xF];
    }
    return text;
}

// A password record as plain input: its type, and its bytes unless it has none.
bool passwordJson(const MX_AUTH_PASSWORD* pw, json& out)
{
    // A null record or a length above MX_AUTH_PW_MAX gives false, which every caller turns into
    // MX_ERR_INVALID_ARG before any call is made; the length is checked before hexOf reads the
    // bytes.
    if (!pw || pw->length > MX_AUTH_PW_MAX)
        return false;
    // Assignment replaces the whole slot, which the callers create as null through operator[].
    out = json{{"type", pw->type}};
    // A not-defined password carries no "value", and the operation's passwordIn then returns
    // without looking for one.
    if (pw->type != MX_AUTH_PW_NOT_DEFINED)
        out["value"] = hexOf(pw->data, pw->length);
    return true;
}

// Every per-destination operation is given the port by its address under "adapter" and the
// destination as address text.
json base(const MX_WWN& address, const MX_WWN& destination)
{
    return json{{"adapter", mx::addrText(address)}, {"destination", mx::addrText(destination)}};
}

// A missing key gives 0, so an absent output field lands as 0 in the record.
uint64_t num(const json& object, const char* key)
{
    uint64_t v = 0;
    if (auto it = object.find(key); it != object.end())
        mx::jsonNumber(*it, v);
    return v;
}

template <size_t N>
void codesInto(uint8_t (&field)[N], const json& codes)
{
    // The field is zero-filled first so that unused slots end the list with 0, as the record's
    // lists are ended. Entries beyond N are dropped, non-numbers take no slot, and values keep
    // only their low 8 bits: 257 becomes 1.
    std::memset(field, 0, N);
    size_t i = 0;
    for (const json& c : mx::arrayOrEmpty(codes)) {
        uint64_t v = 0;
        if (i < N && mx::jsonNumber(c, v))
            field[i++] = static_cast<uint8_t>(v);
    }
}

// All N bytes are sent, trailing zeros included; the operation stops at the first 0 and rejects a
// list longer than its room.
template <size_t N>
json codesOf(const uint8_t (&field)[N])
{
    json codes = json::array();
    for (uint8_t c : field)
        codes.push_back(c);
    return codes;
}

}  // namespace

using mx::cna::op;

// Only destinationWwpn is read from the record. The answer is built in a local copy and stored
// only on success, so on any failure *config is left as it was.
extern "C" MX_STATUS MX_GetAuthenticationConfig(MX_WWN proxy, MX_WWN address, MX_AUTH_CONFIG* config)
{
    if (!config)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        MX_WWN destination;
        std::memcpy(destination.wwn, config->destinationWwpn, 8);
        json out;
        int status = mx::call(op("GetAuthenticationConfig"), &proxy, base(address, destination), out);
        if (status != 0)
            return status;
        const json c = out.value("config", json::object());
        MX_AUTH_CONFIG r;
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.localWwpn, address.wwn, 8);
        std::memcpy(r.destinationWwpn, destination.wwn, 8);
        // The casts keep the low bits of what the operation returns; numbers beyond the field's
        // width are not checked here.
        r.timeout = static_cast<uint16_t>(num(c, "timeout"));
        r.mode = static_cast<uint8_t>(num(c, "mode"));
        r.flags = static_cast<uint8_t>(num(c, "flags"));
        r.protocol = static_cast<uint8_t>(num(c, "protocol"));
        r.protocolOptions = static_cast<uint8_t>(num(c, "protocolOptions"));
        codesInto(r.hashPriority, c.value("hashPriority", json()));
        codesInto(r.dhPriority, c.value("dhPriority", json()));
        r.reauthInterval = static_cast<uint32_t>(num(c, "reauthInterval"));
        *config = r;
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_SetAuthenticationConfig(MX_WWN proxy, MX_WWN address, const MX_AUTH_CONFIG* config,
                                                const MX_AUTH_PASSWORD* current)
{
    if (!config)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        MX_WWN destination;
        std::memcpy(destination.wwn, config->destinationWwpn, 8);
        json in = base(address, destination);
        // A null current password is MX_ERR_INVALID_ARG here; a record of type
        // MX_AUTH_PW_NOT_DEFINED is how a caller says none is stored.
        if (!passwordJson(current, in["current"]))
            return MX_ERR_INVALID_ARG;
        // The fields go over as raw numbers; the operation checks the ranges (timeout 20 to 999,
        // interval 0 or 10 to 3600, known mode and priority codes) and keeps only the
        // bi-directional bit of flags.
        in["config"] = json{{"timeout", config->timeout},
                            {"mode", config->mode},
                            {"flags", config->flags},
                            {"protocol", config->protocol},
                            {"protocolOptions", config->protocolOptions},
                            {"hashPriority", codesOf(config->hashPriority)},
                            {"dhPriority", codesOf(config->dhPriority)},
                            {"reauthInterval", config->reauthInterval}};
        json out;
        return mx::call(op("SetAuthenticationConfig"), &proxy, in, out);
    });
}

extern "C" MX_STATUS MX_DeleteAuthenticationConfig(MX_WWN proxy, MX_WWN address, MX_WWN destination,
                                                   const MX_AUTH_PASSWORD* current)
{
    return mx::guard([&]() -> int {
        json in = base(address, destination);
        if (!passwordJson(current, in["current"]))
            return MX_ERR_INVALID_ARG;
        json out;
        return mx::call(op("DeleteAuthenticationConfig"), &proxy, in, out);
    });
}

extern "C" MX_STATUS MX_InitiateAuthentication(MX_WWN proxy, MX_WWN address, MX_WWN destination)
{
    return mx::guard([&] {
        json out;
        return mx::call(op("InitiateAuthentication"), &proxy, base(address, destination), out);
    });
}

extern "C" MX_STATUS MX_GetAuthenticationState(MX_WWN proxy, MX_WWN address, MX_WWN destination,
                                               MX_AUTH_STATE* state)
{
    if (!state)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(op("GetAuthenticationState"), &proxy, base(address, destination), out);
        if (status != 0)
            return status;
        const json s = out.value("state", json::object());
        MX_AUTH_STATE r;
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.localWwpn, address.wwn, 8);
        std::memcpy(r.destinationWwpn, destination.wwn, 8);
        r.state = static_cast<uint8_t>(num(s, "state"));
        r.failureReason = static_cast<uint8_t>(num(s, "failureReason"));
        // The operation already gives the group's code minus one, or 0xFF for a group it does not
        // know, so the byte is copied as is.
        r.dhGroup = static_cast<uint8_t>(num(s, "dhGroup"));
        r.direction = static_cast<uint32_t>(num(s, "direction"));
        // The first byte of the direction word carries the hash.
        uint8_t hash = static_cast<uint8_t>(num(s, "hash"));
        // This must follow the assignment of direction: setting direction afterwards would
        // overwrite the hash byte.
        std::memcpy(reinterpret_cast<uint8_t*>(&r) + offsetof(MX_AUTH_STATE, direction), &hash, 1);
        r.sinceLast = static_cast<uint32_t>(num(s, "sinceLast"));
        // Only an integer value is taken; anything else, or none, gives 0, which the operation
        // sends when no re-authentication interval is set.
        int64_t until = 0;
        if (auto it = s.find("untilNext"); it != s.end() && it->is_number_integer())
            until = it->get<int64_t>();
        r.untilNext = static_cast<int32_t>(until);
        *state = r;
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_GetAuthConfigList(MX_WWN proxy, MX_WWN address, void* list)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(op("GetAuthConfigList"), &proxy, json{{"adapter", mx::addrText(address)}}, out);
        if (status != 0)
            return status;
        const json& destinations = mx::arrayAt(out, "destinations");
        // The buffer starts with a 4-byte count, the room in entries on input, followed by 8-byte
        // addresses from offset MX_AUTH_LIST_HEADER.
        uint8_t* bytes = static_cast<uint8_t*>(list);
        uint32_t room;
        std::memcpy(&room, bytes, 4);
        uint32_t count = static_cast<uint32_t>(destinations.size());
        // The count is written before the room check so that a caller who gave too little room
        // learns how much is needed: room 2 and three destinations leave 3 in the count, return
        // MX_ERR_BUFFER_TOO_SMALL and copy no addresses.
        std::memcpy(bytes, &count, 4);
        if (count > room)
            return MX_ERR_BUFFER_TOO_SMALL;
        for (uint32_t i = 0; i < count; ++i) {
            MX_WWN d{};
            // A destination that is not text goes out as an all-zero address.
            if (destinations[i].is_string())
                mx::parseAddrText(destinations[i].get<std::string>(), d);
            std::memcpy(bytes + MX_AUTH_LIST_HEADER + 8 * i, d.wwn, 8);
        }
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_GetAuthenticationPassWord(MX_WWN proxy, MX_WWN address, MX_WWN destination,
                                                  MX_AUTH_PASSWORD_TYPES* types)
{
    if (!types)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(op("GetAuthenticationPassWord"), &proxy, base(address, destination), out);
        if (status != 0)
            return status;
        // Each type is the kind stored with that password, or MX_AUTH_PW_NOT_DEFINED when none is
        // stored.
        types->localType = static_cast<uint16_t>(num(out, "localType"));
        types->remoteType = static_cast<uint16_t>(num(out, "remoteType"));
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_SetAuthenticationPassWord(MX_WWN proxy, MX_WWN address, const MX_AUTH_PASSWORD_CHANGE* change)
{
    if (!change)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        MX_WWN destination;
        std::memcpy(destination.wwn, change->destinationWwpn, 8);
        json in = base(address, destination);
        // All four records must be well formed here; whether at least one new password is defined,
        // and whether its length lies between MX_AUTH_PW_MIN and MX_AUTH_PW_MAX, is checked by the
        // operation.
        if (!passwordJson(&change->localCurrent, in["localCurrent"]) ||
            !passwordJson(&change->remoteCurrent, in["remoteCurrent"]) ||
            !passwordJson(&change->localNew, in["localNew"]) || !passwordJson(&change->remoteNew, in["remoteNew"]))
            return MX_ERR_INVALID_ARG;
        json out;
        return mx::call(op("SetAuthenticationPassWord"), &proxy, in, out);
    });
}
