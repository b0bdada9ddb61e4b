// The C interface of the iSCSI initiator's operations (targets.cpp): records sent as plain
// values (addresses as text, CHAP names and secrets as text), answers built field by
// field. A secret goes into a request only when its presence flag is set and it is not
// empty, and no answer carries one: the read calls leave the secret fields empty and
// their presence flags clear.
#include "lib/core/address.h"
#include "lib/core/secrets.h"
#include "lib/iscsi/iscsi_ops.h"
#include "lib/iscsi/lists.h"
#include "lib/iscsi/netaddr.h"
#include "mgmt/mx_iscsi.h"

#include <algorithm>
#include <cstring>

namespace {

using mx::json;
using namespace mx::iscsi;

// Every request built here starts from this object, which holds the adapter address as text under
// "adapter". The other input builders add their own keys to it.
json portInput(const MX_WWN& address) { return json{{"adapter", mx::addrText(address)}}; }

// Adds the portal's address text and port to the adapter object. It names a send-target portal,
// and in TargetLogin and addTargetInput it names the portal to log in through.
json portalInput(const MX_WWN& address, const MX_IPINFO& portal)
{
    json in = portInput(address);
    in["ip"] = ipInfoText(portal);
    in["port"] = portal.port;
    return in;
}

// The target name is copied into a std::string, so it must be a non-null, NUL-terminated string.
// Every public function that reaches this builder, directly or through sessionInput or
// addTargetInput, checks target for null first.
json targetInput(const MX_WWN& address, const char* target)
{
    json in = portInput(address);
    in["target"] = std::string(target);
    return in;
}

// A text field of a record, up to its first NUL or its end.
std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// All four login flags are always sent as numbers, with no presence test. fillLogin reads the same
// four keys back from an answer.
json loginJson(const MX_ISCSI_LOGIN_OPTIONS& o)
{
    return {{"initialR2T", o.initialR2T},
            {"immediateData", o.immediateData},
            {"headerDigest", o.headerDigest},
            {"dataDigest", o.dataDigest}};
}

// The request's form of an authentication record. Its secrets are wiped by the caller
// (wipeAuth) once the request is sent.
json authJson(const MX_ISCSI_AUTH& a)
{
    // The method is always sent, and a CHAP name is sent whenever its flag is set, even if it is
    // empty. A secret needs both its flag and a non-empty first byte. For example, hasTargetSecret
    // = 1 with targetSecret[0] == 0 adds no "targetSecret" key at all.
    json j = {{"method", a.method}};
    if (a.hasTargetChapName)
        j["targetChapName"] = fieldText(a.targetChapName, sizeof a.targetChapName);
    if (a.hasInitiatorChapName)
        j["initiatorChapName"] = fieldText(a.initiatorChapName, sizeof a.initiatorChapName);
    // fieldText bounds the read by sizeof, so a secret that fills its whole array with no NUL
    // stops at the array's end instead of running past it.
    if (a.hasTargetSecret && a.targetSecret[0])
        j["targetSecret"] = fieldText(a.targetSecret, sizeof a.targetSecret);
    if (a.hasInitiatorSecret && a.initiatorSecret[0])
        j["initiatorSecret"] = fieldText(a.initiatorSecret, sizeof a.initiatorSecret);
    return j;
}

// Overwrites the secrets a request carried.
void wipeAuth(json& in)
{
    // Requests built without auth, such as a portal removal or a logout, have no "auth" object and
    // so nothing to overwrite.
    auto it = in.find("auth");
    if (it == in.end())
        return;
    // Each secret string held inside the json is overwritten in place through get_ref. A key that
    // is absent or not a string is skipped. The caller's MX_ISCSI_AUTH record is only read by
    // authJson and is not touched here.
    for (const char* key : {"targetSecret", "initiatorSecret"})
        if (auto s = it->find(key); s != it->end() && s->is_string())
            mx::secrets::wipeBytes(s->get_ref<std::string&>().data(), s->get_ref<std::string&>().size());
}

// Reads an unsigned 32-bit value through outU32Or, with 0 as the fallback argument. Fields that
// need a different fallback call outUnsigned directly with 255 or 0xffff instead.
uint32_t number(const json& object, const char* key) { return mx::outU32Or(object, key, 0); }

// Clears the whole field, then copies at most size - 1 bytes, so the result always ends in NUL and
// long text is cut short. For example, size 4 and text "abcdef" give "abc\0".
void copyText(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// When "ip" is missing, setIpInfo gets an empty string. The port is narrowed to 16 bits by the
// cast, so 70000 would become 4464 (70000 - 65536).
void setAddress(MX_IPINFO& info, const json& object)
{
    setIpInfo(info, mx::outTextOr(object, "ip", ""));
    info.port = static_cast<uint16_t>(number(object, "port"));
}

// Each flag is narrowed to uint8_t, and a missing key yields 0.
void fillLogin(MX_ISCSI_LOGIN_OPTIONS& o, const json& login)
{
    o.initialR2T = static_cast<uint8_t>(number(login, "initialR2T"));
    o.immediateData = static_cast<uint8_t>(number(login, "immediateData"));
    o.headerDigest = static_cast<uint8_t>(number(login, "headerDigest"));
    o.dataDigest = static_cast<uint8_t>(number(login, "dataDigest"));
}

// CHAP names and method; the secrets empty, their presence flags clear.
void fillAuth(MX_ISCSI_AUTH& a, const json& auth)
{
    // Clearing the whole record first also zeroes the secret arrays and their presence flags,
    // which is why the read calls never return a secret.
    std::memset(&a, 0, sizeof a);
    a.method = number(auth, "method");
    std::string target = mx::outTextOr(auth, "targetChapName", "");
    std::string initiator = mx::outTextOr(auth, "initiatorChapName", "");
    copyText(a.targetChapName, sizeof a.targetChapName, target);
    copyText(a.initiatorChapName, sizeof a.initiatorChapName, initiator);
    // A name's flag is set only when the answer's name is non-empty. Because authJson sends a name
    // on its flag alone, reading a record and writing it back leaves an empty name out of the
    // request rather than sending "".
    a.hasTargetChapName = !target.empty();
    a.hasInitiatorChapName = !initiator.empty();
}

// list is checked before any request is made. A non-zero status from mx::call is returned
// unchanged, and in that case fillList is never reached. On success, the array under key is handed
// to fillList, which fills Entry records through fill.
template <class Entry, class Fill>
MX_STATUS readList(const mx::OpDef& op, const MX_WWN& proxy, const json& in, void* list, const char* key, Fill fill)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        if (int status = mx::call(op, &proxy, in, out))
            return status;
        return fillList<Entry>(list, mx::outArray(out, key), fill);
    });
}

// A change; an operation that changed the model and still failed tells its status in
// the answer's "status".
MX_STATUS change(const mx::OpDef& op, const MX_WWN& proxy, json in)
{
    // A non-zero status from mx::call is the result. A null answer counts as MX_OK. Otherwise the
    // answer's "status" is the result, with 0 when that key is absent.
    MX_STATUS status = mx::guard([&]() -> int {
        json out;
        if (int s = mx::call(op, &proxy, in, out))
            return s;
        return out.is_null() ? MX_OK : static_cast<int>(mx::outU32Or(out, "status", 0));
    });
    // wipeAuth runs after guard returns, whatever the status, so the secrets in this function's
    // own copy of in are overwritten on failure as well as on success. Callers move their request
    // in, so no secret-bearing json is left behind in them.
    wipeAuth(in);
    return status;
}

// A session is named by kind, value and the target address text. GetSessions fills entries of kind
// MX_ISCSI_SESSION_BY_TSIH with the same three parts, so an entry from it can be passed here as it
// is.
json sessionInput(const MX_WWN& address, const char* target, const MX_ISCSI_SESSION_ID& id)
{
    json in = targetInput(address, target);
    in["session"] = {{"kind", id.kind}, {"value", id.value}, {"ip", ipInfoText(id.target)}};
    return in;
}

// The login flag is normalised, so login = 5 sends "doLogin": 1. Login options and auth are added
// only when their pointers are non-null.
json addTargetInput(const MX_WWN& address, uint32_t login, const char* target, const MX_IPINFO& portal,
                    const MX_ISCSI_LOGIN_OPTIONS* loginOptions, const MX_ISCSI_AUTH* auth)
{
    json in = portalInput(address, portal);
    in["target"] = std::string(target);
    in["doLogin"] = login ? 1 : 0;
    if (loginOptions)
        in["login"] = loginJson(*loginOptions);
    if (auth)
        in["auth"] = authJson(*auth);
    return in;
}

}  // namespace

extern "C" MX_STATUS MX_iSCSI_GetSendTargetPortals(MX_WWN proxy, MX_WWN address, void* list)
{
    // Each entry gets only its IP and port from the matching element of the answer's "portals"
    // array. The null check on list happens in readList.
    return readList<MX_IPINFO>(op("iSCSI_GetSendTargetPortals"), proxy, portInput(address), list, "portals",
                               [](MX_IPINFO& e, const json& p) { setAddress(e, p); });
}

extern "C" MX_STATUS MX_iSCSI_GetSendTargetPortalProperties(MX_WWN proxy, MX_WWN address, const MX_IPINFO* portal,
                                                            MX_ISCSI_PORTAL_PROPS* props)
{
    // Both pointers are checked before any request is sent.
    if (!portal || !props)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        if (int status = mx::call(op("iSCSI_GetSendTargetPortalProperties"), &proxy, portalInput(address, *portal), out))
            return status;
        // The answer is built in a cleared local record and assigned to *props only at the end.
        // Any return before that assignment leaves the caller's record unchanged.
        MX_ISCSI_PORTAL_PROPS r;
        std::memset(&r, 0, sizeof r);
        fillLogin(r.loginOptions, mx::outObject(out, "login"));
        // fillAuth leaves the secrets empty. Writing these props back through
        // SetSendTargetPortalProperties therefore sends no secrets, because authJson skips empty
        // ones.
        fillAuth(r.auth, mx::outObject(out, "auth"));
        *props = r;
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_iSCSI_SetSendTargetPortalProperties(MX_WWN proxy, MX_WWN address, const MX_IPINFO* portal,
                                                            const MX_ISCSI_PORTAL_PROPS* props)
{
    if (!portal || !props)
        return MX_ERR_INVALID_ARG;
    // Unlike AddSendTargetPortal, this always sends both login and auth, because props holds them
    // by value.
    json in = portalInput(address, *portal);
    in["login"] = loginJson(props->loginOptions);
    in["auth"] = authJson(props->auth);
    return change(op("iSCSI_SetSendTargetPortalProperties"), proxy, std::move(in));
}

extern "C" MX_STATUS MX_iSCSI_AddSendTargetPortal(MX_WWN proxy, MX_WWN address, const MX_IPINFO* portal, uint32_t,
                                                  const MX_ISCSI_LOGIN_OPTIONS* loginOptions, const MX_ISCSI_AUTH* auth)
{
    if (!portal)
        return MX_ERR_INVALID_ARG;
    // Only the portal is required here. Login options and auth go into the request only when
    // given.
    json in = portalInput(address, *portal);
    if (loginOptions)
        in["login"] = loginJson(*loginOptions);
    if (auth)
        in["auth"] = authJson(*auth);
    return change(op("iSCSI_AddSendTargetPortal"), proxy, std::move(in));
}

extern "C" MX_STATUS MX_iSCSI_RemoveSendTargetPortal(MX_WWN proxy, MX_WWN address, const MX_IPINFO* portal)
{
    if (!portal)
        return MX_ERR_INVALID_ARG;
    return change(op("iSCSI_RemoveSendTargetPortal"), proxy, portalInput(address, *portal));
}

extern "C" MX_STATUS MX_iSCSI_GetTargets(MX_WWN proxy, MX_WWN address, uint32_t refresh, void* list)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    // The list check comes first, so a refresh never runs for a call that would fail on a null
    // list. A non-zero status from the refresh stops the call before the read, and the list is
    // left untouched.
    if (refresh)
        if (MX_STATUS status = change(op("iSCSI_RefreshTargets"), proxy, portInput(address)))
            return status;
    return readList<MX_ISCSI_TARGET_ENTRY>(op("iSCSI_GetTargets"), proxy, portInput(address), list, "targets",
                                           [](MX_ISCSI_TARGET_ENTRY& e, const json& t) {
                                               // The name is read through outText with no fallback,
                                               // while the alias falls back to empty.
                                               copyText(e.name, sizeof e.name, mx::outText(t, "name"));
                                               copyText(e.alias, sizeof e.alias, mx::outTextOr(t, "alias", ""));
                                               e.sessionFlags = number(t, "sessionFlags");
                                           });
}

extern "C" MX_STATUS MX_iSCSI_GetTargetProperties(MX_WWN proxy, MX_WWN address, const char* target,
                                                  MX_ISCSI_TARGET_PROPS* props)
{
    if (!target || !props)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        if (int status = mx::call(op("iSCSI_GetTargetProperties"), &proxy, targetInput(address, target), out))
            return status;
        MX_ISCSI_TARGET_PROPS r;
        std::memset(&r, 0, sizeof r);
        copyText(r.name, sizeof r.name, mx::outText(out, "name"));
        copyText(r.alias, sizeof r.alias, mx::outTextOr(out, "alias", ""));
        r.sessionFlags = number(out, "sessionFlags");
        r.eto = number(out, "eto");
        // The fallback is 255 rather than 0, so an absent count reads as 255, not as zero portals.
        r.portalCount = static_cast<uint8_t>(mx::outUnsigned(out, "portalCount", 255));
        // Any non-zero etoValid becomes 1.
        r.etoValid = static_cast<uint8_t>(number(out, "etoValid") ? 1 : 0);
        *props = r;
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_iSCSI_SetTargetProperties(MX_WWN proxy, MX_WWN address, const char* target,
                                                  MX_ISCSI_TARGET_PROPS* props)
{
    if (!target || !props)
        return MX_ERR_INVALID_ARG;
    // A failure of the call itself leaves the flag set; a value the target refuses clears it.
    props->etoValid = 1;
    // eto is sent as a number. The answer's etoValid is read even when mx::call returned an error,
    // as long as the answer is an object holding that key. The status from mx::call is then
    // returned unchanged.
    return mx::guard([&]() -> int {
        json in = targetInput(address, target);
        in["eto"] = props->eto;
        json out;
        int status = mx::call(op("iSCSI_SetTargetProperties"), &proxy, in, out);
        // The contains check keeps the flag at the 1 set above when the answer has no "etoValid".
        if (out.is_object() && out.contains("etoValid"))
            props->etoValid = mx::outU32(out, "etoValid") ? 1 : 0;
        return status;
    });
}

extern "C" MX_STATUS MX_iSCSI_GetTargetLoginAuthProperties(MX_WWN proxy, MX_WWN address, const char* target,
                                                           MX_ISCSI_AUTH* auth, MX_ISCSI_LOGIN_OPTIONS* loginOptions)
{
    if (!target || !auth || !loginOptions)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        if (int status = mx::call(op("iSCSI_GetTargetLoginAuthProperties"), &proxy, targetInput(address, target), out))
            return status;
        // fillAuth writes straight into *auth, clearing it first. Only the login options are
        // staged in a local record and assigned at the end.
        MX_ISCSI_LOGIN_OPTIONS o;
        std::memset(&o, 0, sizeof o);
        fillLogin(o, mx::outObject(out, "login"));
        fillAuth(*auth, mx::outObject(out, "auth"));
        *loginOptions = o;
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_iSCSI_SetTargetLoginAuthProperties(MX_WWN proxy, MX_WWN address, const char* target,
                                                           const MX_ISCSI_AUTH* auth,
                                                           const MX_ISCSI_LOGIN_OPTIONS* loginOptions)
{
    // Only target is required. A null auth or null login options pointer leaves that part out of
    // the request entirely.
    if (!target)
        return MX_ERR_INVALID_ARG;
    json in = targetInput(address, target);
    if (loginOptions)
        in["login"] = loginJson(*loginOptions);
    if (auth)
        in["auth"] = authJson(*auth);
    return change(op("iSCSI_SetTargetLoginAuthProperties"), proxy, std::move(in));
}

extern "C" MX_STATUS MX_iSCSI_GetTargetPortals(MX_WWN proxy, MX_WWN address, const char* target, void* list)
{
    if (!target)
        return MX_ERR_INVALID_ARG;
    // list is checked for null in readList. groupTag falls back to 0xffff when absent.
    return readList<MX_ISCSI_TARGET_PORTAL>(op("iSCSI_GetTargetPortals"), proxy, targetInput(address, target), list,
                                            "portals", [](MX_ISCSI_TARGET_PORTAL& e, const json& p) {
                                                setAddress(e.ip, p);
                                                e.groupTag = static_cast<uint16_t>(mx::outUnsigned(p, "groupTag", 0xffff));
                                            });
}

extern "C" MX_STATUS MX_iSCSI_TargetLogin(MX_WWN proxy, MX_WWN address, const char* target, uint32_t,
                                          const MX_IPINFO* portal, const MX_ISCSI_LOGIN_OPTIONS* loginOptions,
                                          const MX_ISCSI_AUTH* auth)
{
    if (!target)
        return MX_ERR_INVALID_ARG;
    // Without a portal, the request carries only the adapter and the target. With one, it also
    // carries the portal's IP and port.
    json in = portal ? portalInput(address, *portal) : portInput(address);
    in["target"] = std::string(target);
    if (loginOptions)
        in["login"] = loginJson(*loginOptions);
    if (auth)
        in["auth"] = authJson(*auth);
    return change(op("iSCSI_TargetLogin"), proxy, std::move(in));
}

extern "C" MX_STATUS MX_iSCSI_TargetLogout(MX_WWN proxy, MX_WWN address, const char* target,
                                           const MX_ISCSI_SESSION_ID* session)
{
    if (!target || !session)
        return MX_ERR_INVALID_ARG;
    // Both the target and the session are needed to build sessionInput.
    return change(op("iSCSI_TargetLogout"), proxy, sessionInput(address, target, *session));
}

extern "C" MX_STATUS MX_iSCSI_AddTarget(MX_WWN proxy, MX_WWN address, uint32_t login, const char* target,
                                        const MX_IPINFO* portal, const MX_ISCSI_LOGIN_OPTIONS* loginOptions,
                                        const MX_ISCSI_AUTH* auth)
{
    if (!target || !portal)
        return MX_ERR_INVALID_ARG;
    // AddTarget and AddBootTarget build the same request through addTargetInput and differ only in
    // the operation they call.
    return change(op("iSCSI_AddTarget"), proxy, addTargetInput(address, login, target, *portal, loginOptions, auth));
}

extern "C" MX_STATUS MX_iSCSI_AddBootTarget(MX_WWN proxy, MX_WWN address, uint32_t login, const char* target,
                                            const MX_IPINFO* portal, const MX_ISCSI_LOGIN_OPTIONS* loginOptions,
                                            const MX_ISCSI_AUTH* auth)
{
    if (!target || !portal)
        return MX_ERR_INVALID_ARG;
    return change(op("iSCSI_AddBootTarget"), proxy,
                  addTargetInput(address, login, target, *portal, loginOptions, auth));
}

extern "C" MX_STATUS MX_iSCSI_RemoveTarget(MX_WWN proxy, MX_WWN address, const char* target)
{
    if (!target)
        return MX_ERR_INVALID_ARG;
    return change(op("iSCSI_RemoveTarget"), proxy, targetInput(address, target));
}

extern "C" MX_STATUS MX_iSCSI_GetInitiatorProperties(MX_WWN proxy, MX_WWN address, MX_ISCSI_INITIATOR_PROPS* props,
                                                     MX_ISCSI_DEFAULT_LOGIN_OPTIONS* defaults)
{
    // defaults may be null, in which case it is skipped. props is required.
    if (!props)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        if (int status = mx::call(op("iSCSI_GetInitiatorProperties"), &proxy, portInput(address), out))
            return status;
        MX_ISCSI_INITIATOR_PROPS r;
        std::memset(&r, 0, sizeof r);
        copyText(r.name, sizeof r.name, mx::outTextOr(out, "name", ""));
        copyText(r.alias, sizeof r.alias, mx::outTextOr(out, "alias", ""));
        // The "login" object supplies the flags that are copied into both props and defaults
        // below.
        const json& login = mx::outObject(out, "login");
        fillLogin(r.loginOptions, login);
        fillAuth(r.auth, mx::outObject(out, "auth"));
        if (defaults) {
            const json& d = mx::outObject(out, "defaults");
            MX_ISCSI_DEFAULT_LOGIN_OPTIONS o;
            std::memset(&o, 0, sizeof o);
            // The four default login flags come from r.loginOptions, which was read from "login",
            // not from the "defaults" object.
            o.initialR2T = r.loginOptions.initialR2T;
            o.immediateData = r.loginOptions.immediateData;
            o.headerDigest = r.loginOptions.headerDigest;
            o.dataDigest = r.loginOptions.dataDigest;
            // The 32-bit defaults fall back to 0 through number. The byte-sized ones below fall
            // back to 255 through outUnsigned.
            o.maxConnections = number(d, "maxConnections");
            o.maxOutstandingR2T = number(d, "maxOutstandingR2T");
            o.firstBurstLength = number(d, "firstBurstLength");
            o.maxBurstLength = number(d, "maxBurstLength");
            o.maxRecvDataSegmentLength = number(d, "maxRecvDataSegmentLength");
            o.defaultTime2Wait = static_cast<uint8_t>(mx::outUnsigned(d, "defaultTime2Wait", 255));
            o.defaultTime2Retain = static_cast<uint8_t>(mx::outUnsigned(d, "defaultTime2Retain", 255));
            o.errorRecoveryLevel = static_cast<uint8_t>(mx::outUnsigned(d, "errorRecoveryLevel", 255));
            o.dataPduInOrder = static_cast<uint8_t>(mx::outUnsigned(d, "dataPduInOrder", 255));
            o.dataSequenceInOrder = static_cast<uint8_t>(mx::outUnsigned(d, "dataSequenceInOrder", 255));
            *defaults = o;
        }
        *props = r;
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_iSCSI_SetInitiatorProperties(MX_WWN proxy, MX_WWN address, const MX_ISCSI_INITIATOR_PROPS* props)
{
    if (!props)
        return MX_ERR_INVALID_ARG;
    json in = portInput(address);
    // name and alias are read through fieldText, which is bounded by their array sizes, so a field
    // with no NUL does not overrun.
    in["name"] = fieldText(props->name, sizeof props->name);
    in["alias"] = fieldText(props->alias, sizeof props->alias);
    in["login"] = loginJson(props->loginOptions);
    // auth is always sent, but each secret goes in only when its flag is set and its first byte is
    // non-zero.
    in["auth"] = authJson(props->auth);
    return change(op("iSCSI_SetInitiatorProperties"), proxy, std::move(in));
}

extern "C" MX_STATUS MX_iSCSI_GetLuns(MX_WWN proxy, MX_WWN address, const char* target, void* list)
{
    if (!target)
        return MX_ERR_INVALID_ARG;
    // list is checked for null in readList. lun and type are read through outU32, with no
    // fallback.
    return readList<MX_ISCSI_LUN_ENTRY>(op("iSCSI_GetLuns"), proxy, targetInput(address, target), list, "luns",
                                        [](MX_ISCSI_LUN_ENTRY& e, const json& l) {
                                            e.lun = mx::outU32(l, "lun");
                                            e.type = mx::outU32(l, "type");
                                        });
}

extern "C" MX_STATUS MX_iSCSI_GetLunProperties(MX_WWN proxy, MX_WWN address, const char* target, uint32_t lun,
                                               MX_ISCSI_LUN_PROPS* props)
{
    if (!target || !props)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json in = targetInput(address, target);
        in["lun"] = lun;
        json out;
        if (int status = mx::call(op("iSCSI_GetLunProperties"), &proxy, in, out))
            return status;
        MX_ISCSI_LUN_PROPS r;
        std::memset(&r, 0, sizeof r);
        // capacity and blockSize arrive as text and are read through outText with no fallback.
        // Model, vendor and serial fall back to empty.
        copyText(r.capacity, sizeof r.capacity, mx::outText(out, "capacity"));
        copyText(r.blockSize, sizeof r.blockSize, mx::outText(out, "blockSize"));
        copyText(r.modelNumber, sizeof r.modelNumber, mx::outTextOr(out, "model", ""));
        copyText(r.vendorName, sizeof r.vendorName, mx::outTextOr(out, "vendor", ""));
        copyText(r.serialNumber, sizeof r.serialNumber, mx::outTextOr(out, "serial", ""));
        *props = r;
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_iSCSI_GetSessions(MX_WWN proxy, MX_WWN address, const char* target, void* list)
{
    if (!target)
        return MX_ERR_INVALID_ARG;
    return readList<MX_ISCSI_SESSION_ID>(op("iSCSI_GetSessions"), proxy, targetInput(address, target), list,
                                         "sessions", [](MX_ISCSI_SESSION_ID& e, const json& s) {
                                             // Every entry is marked as identified by TSIH. Its
                                             // value is the answer's "tsih", and its target
                                             // address comes from the same element's "ip" and
                                             // "port".
                                             e.kind = MX_ISCSI_SESSION_BY_TSIH;
                                             e.value = mx::outU32(s, "tsih");
                                             setAddress(e.target, s);
                                         });
}

extern "C" MX_STATUS MX_iSCSI_GetSessionInfo(MX_WWN proxy, MX_WWN address, const char* target,
                                             const MX_ISCSI_SESSION_ID* session, MX_ISCSI_SESSION_INFO* info)
{
    if (!target || !session || !info)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        json out;
        if (int status = mx::call(op("iSCSI_GetSessionInfo"), &proxy, sessionInput(address, target, *session), out))
            return status;
        MX_ISCSI_SESSION_INFO r;
        std::memset(&r, 0, sizeof r);
        // The negotiated parameters come from "negotiated", the counters from "counters", and the
        // remaining fields from the top level of the answer.
        const json& n = mx::outObject(out, "negotiated");
        r.maxConnections = number(n, "maxConnections");
        r.maxOutstandingR2T = number(n, "maxOutstandingR2T");
        r.firstBurstLength = number(n, "firstBurstLength");
        r.maxBurstLength = number(n, "maxBurstLength");
        r.initialR2T = static_cast<uint8_t>(number(n, "initialR2T"));
        r.immediateData = static_cast<uint8_t>(number(n, "immediateData"));
        r.defaultTime2Wait = static_cast<uint8_t>(number(n, "defaultTime2Wait"));
        r.defaultTime2Retain = static_cast<uint8_t>(number(n, "defaultTime2Retain"));
        r.errorRecoveryLevel = static_cast<uint8_t>(number(n, "errorRecoveryLevel"));
        r.dataPduInOrder = static_cast<uint8_t>(number(n, "dataPduInOrder"));
        r.dataSequenceInOrder = static_cast<uint8_t>(number(n, "dataSequenceInOrder"));
        const json& c = mx::outObject(out, "counters");
        r.commandPdus = number(c, "commandPdus");
        r.responsePdus = number(c, "responsePdus");
        r.txDataOctets = number(c, "txDataOctets");
        r.rxDataOctets = number(c, "rxDataOctets");
        r.digestErrors = number(c, "digestErrors");
        r.connectionTimeoutErrors = number(c, "connectionTimeoutErrors");
        copyText(r.targetAlias, sizeof r.targetAlias, mx::outTextOr(out, "targetAlias", ""));
        // The direction is always set to outbound; nothing in the answer is read for it.
        r.direction = MX_ISCSI_DIRECTION_OUTBOUND;
        // The source and destination addresses are each read from their own objects through
        // setAddress, so a missing "ip" gives empty text and a missing "port" gives 0.
        setAddress(r.source, mx::outObject(out, "source"));
        setAddress(r.destination, mx::outObject(out, "destination"));
        r.maxSendDataSegmentLength = number(out, "maxSendDataSegmentLength");
        r.tcpMss = number(out, "tcpMss");
        r.authMethod = number(out, "authMethod");
        r.headerDigest = static_cast<uint8_t>(number(out, "headerDigest"));
        r.dataDigest = static_cast<uint8_t>(number(out, "dataDigest"));
        r.connectionId = number(out, "connectionId");
        r.connectionStatus = number(out, "connectionStatus");
        // The isid is a hex string with two characters per byte, filling at most 6 bytes. The loop
        // stops when fewer than two characters remain. For example, "0a1b2c" gives 0x0a, 0x1b,
        // 0x2c, and the rest stay zero from the memset; "0a1" gives one byte. A pair that is not
        // hex makes std::stoul throw.
        std::string isid = mx::outTextOr(out, "isid", "");
        for (size_t i = 0; i < 6 && 2 * i + 1 < isid.size(); ++i)
            r.isid[i] = static_cast<uint8_t>(std::stoul(isid.substr(2 * i, 2), nullptr, 16));
        r.isidQualifier = number(out, "isidQualifier");
        // The session status is read from the answer's top-level "status" key.
        r.sessionStatus = number(out, "status");
        // tsih falls back to 0xffff and boot to 255 when absent.
        r.tsih = static_cast<uint16_t>(mx::outUnsigned(out, "tsih", 0xffff));
        copyText(r.initiatorName, sizeof r.initiatorName, mx::outTextOr(out, "initiatorName", ""));
        r.iscsiBoot = static_cast<uint8_t>(mx::outUnsigned(out, "boot", 255));
        *info = r;
        return MX_OK;
    });
}
