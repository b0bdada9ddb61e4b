// The initiator of an iSCSI port: send-target portals, targets, logins, sessions and LUNs.
//
// The port's "iscsi" section holds the initiator's persistent state (see the README's
// schema): the initiator's name, alias, login options, CHAP names and default login
// values; the send-target portals and the targets with their login options and CHAP
// names; the sessions its logins made; the boot target. CHAP secrets are never in the
// model: they are in the secret store, namespace "iscsi", named
//     <port>/initiator/<field>            the initiator's own
//     <port>/portal/<ip>:<port>/<field>   a send-target portal's
//     <port>/target/<name>/<field>        a target's
// (<port> the port's address text, "00:90:fa:5e:10:20:00:00")
// where <field> is "targetSecret" (one-way CHAP: what the initiator answers the target's
// challenge with, under the record's targetChapName) or "initiatorSecret" (mutual CHAP:
// what the target must answer the initiator's challenge with, under initiatorChapName).
//
// A portal of the modelled SAN (the port's "lan" section, "san") answers from the model:
// discovery lists its targets, a login checks CHAP against the modelled target's secrets
// (namespace "iscsi", "san/<ip>:<port>/<target>/chap" and ".../mutual") and records a
// session with a TSIH the modelled target assigns. Every other portal is reached over TCP
// through the wire initiator (initiator.h).
#include "lib/core/secrets.h"
#include "lib/iscsi/initiator.h"
#include "lib/iscsi/iscsi_ops.h"
#include "lib/iscsi/netstate.h"
#include "lib/iscsi/reach.h"
#include "mgmt/mx_iscsi.h"

#include <algorithm>
#include <cstdio>

namespace mx::iscsi {

namespace {

// The one namespace of every secret used here, both the port's own and the modelled SAN's.
constexpr const char* kNs = kSecretNamespace;
// setTargetProperties refuses an eto above this value.
constexpr uint32_t kMaxEto = 3600;
// Longest target name and initiator name the setters accept, in bytes.
constexpr size_t kMaxIscsiName = 223;
constexpr size_t kMaxAlias = 255;
// Every scope holds these two secrets; eraseScope and copyScope act on both of them.
constexpr const char* kSecretFields[] = {"targetSecret", "initiatorSecret"};

// ---- model values ------------------------------------------------------------------------

std::string modelText(const json& object, const char* key)
{
    // A missing key reads as empty text; a present value that is not a string is a ModelUnreadable
    // error, so corrupt model data is reported rather than read as empty.
    auto it = object.find(key);
    if (it == object.end())
        return {};
    if (!it->is_string())
        throw ModelUnreadable(std::string(key) + " is not text");
    return it->get<std::string>();
}

// A missing list reads as an empty array; a present value that is not an array is a
// ModelUnreadable error.
const json& listAt(const json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end())
        return arrayOrEmpty(json());
    if (!it->is_array())
        throw ModelUnreadable(std::string(key) + " is not an array");
    return *it;
}

// Every operation starts here. It fills ref from the input's port and returns 0 only for an iSCSI
// port; an unknown port gives MX_ERR_NO_SUCH_ADAPTER and a port of another kind
// MX_ERR_FUNCTION_NOT_SUPPORTED.
int iscsiPort(const Model& model, const json& in, PortRef& ref)
{
    ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    return isIscsiPort(ref) ? 0 : MX_ERR_FUNCTION_NOT_SUPPORTED;
}

const json& section(const PortRef& ref) { return objectAt(*ref.port, "iscsi"); }

// Writes go through model.portMutable. A missing or non-object "iscsi" is replaced by an empty
// object before it is returned, so callers can index into it.
json& sectionMutable(ModelEdit& model, const PortRef& ref)
{
    json& s = (*model.portMutable(ref).port)["iscsi"];
    if (!s.is_object())
        s = json::object();
    return s;
}

json& listMutable(json& object, const char* key)
{
    // Same repair for lists: a missing or non-array value becomes an empty array.
    json& list = object[key];
    if (!list.is_array())
        list = json::array();
    return list;
}

// The port's address text, the prefix of every stored secret name of this port.
std::string portKey(const PortRef& ref) { return addrText(portAddress(*ref.port)); }

// ---- portals -------------------------------------------------------------------------------

struct Portal {
    // A default Portal is the zero IPv4 address on 3260; targetLogin declares one before choosing
    // the real portal.
    Ip ip = zeroIp(false);
    uint16_t port = 3260;
    std::string key() const { return ipText(ip) + ":" + std::to_string(port); }
    // Two portals are equal on address and port alone; group tags and login settings are not
    // compared.
    bool operator==(const Portal& o) const { return ip == o.ip && port == o.port; }
};

Portal modelPortal(const json& object)
{
    Portal p;
    p.ip = modelIp(object, "ip", false);
    uint64_t port = modelNumber(object, "port");
    // A stored port above 65535 is a model error; 0 or absent means 3260.
    if (port > 0xffff)
        throw ModelUnreadable("port is not a TCP port");
    p.port = port ? static_cast<uint16_t>(port) : 3260;
    return p;
}

Portal inputPortal(const json& in)
{
    Portal p;
    p.ip = inputIp(in, "ip", false);
    uint32_t port = inputUint(in, "port");
    // Bad input, not a model error: a zero address or a port above 65535 is refused, and port 0
    // means 3260.
    if (p.ip.zero() || port > 0xffff)
        throw BadInput("portal is not an address and TCP port");
    p.port = port ? static_cast<uint16_t>(port) : 3260;
    return p;
}

json portalJson(const Portal& p) { return {{"ip", ipText(p.ip)}, {"port", p.port}}; }

// One end of a session: its address and TCP port (0 when unknown).
Portal sessionEnd(const json& session, const char* ipKey, const char* portKey)
{
    Portal p;
    std::string text = modelText(session, ipKey);
    // The address family follows the stored text: a ':' in it means IPv6. Unlike the portal
    // readers, a port of 0 stays 0 here.
    p.ip = modelIp(session, ipKey, text.find(':') != std::string::npos);
    uint64_t port = modelNumber(session, portKey);
    if (port > 0xffff)
        throw ModelUnreadable(std::string(portKey) + " is not a TCP port");
    p.port = static_cast<uint16_t>(port);
    return p;
}

// ---- login options and authentication ------------------------------------------------------

const char* const kLoginKeys[] = {"initialR2T", "immediateData", "headerDigest", "dataDigest"};

json readLogin(const json& object)
{
    // Each option becomes 0 or 1 in the result, whatever form modelFlag accepts in the model.
    const json& login = objectAt(object, "login");
    json out = json::object();
    for (const char* key : kLoginKeys)
        out[key] = modelFlag(login, key) ? 1 : 0;
    return out;
}

json inputLogin(const json& login)
{
    if (!login.is_object())
        throw BadInput("login is not an object");
    // Every key of kLoginKeys is written and nothing else, so input keys outside the list are
    // dropped; a value above 1 is refused.
    json out = json::object();
    for (const char* key : kLoginKeys) {
        uint32_t v = inputUint(login, key);
        if (v > 1)
            throw BadInput(std::string(key) + " is not 0 or 1");
        out[key] = v;
    }
    return out;
}

// The CHAP names and method of a record (never a secret).
json readAuth(const json& object)
{
    // A method above MX_ISCSI_AUTH_MUTUAL_CHAP is a model error. The result holds exactly the
    // method and both names, never a secret.
    const json& auth = objectAt(object, "auth");
    uint64_t method = modelNumber(auth, "method");
    if (method > MX_ISCSI_AUTH_MUTUAL_CHAP)
        throw ModelUnreadable("auth.method is out of range");
    return {{"method", method},
            {"targetChapName", modelText(auth, "targetChapName")},
            {"initiatorChapName", modelText(auth, "initiatorChapName")}};
}

// A secret's full name is its scope, '/', and the field. Example: the target scope of "t1" on the
// header's example port plus "targetSecret" gives
// "00:90:fa:5e:10:20:00:00/target/t1/targetSecret".
std::string secretName(const std::string& scope, const char* field) { return scope + "/" + field; }
std::string initiatorScope(const PortRef& ref) { return portKey(ref) + "/initiator"; }
std::string portalScope(const PortRef& ref, const Portal& p) { return portKey(ref) + "/portal/" + p.key(); }
std::string targetScope(const PortRef& ref, const std::string& name) { return portKey(ref) + "/target/" + name; }

// What a write does to the secret store, done once the model change is known to be good.
struct SecretChanges {
    struct Set {
        std::string name;
        std::string value;
    };
    std::vector<Set> sets;
    std::vector<std::string> erases;
    std::vector<std::pair<std::string, std::string>> copies;  // from, to
    // Set values are wiped when the batch is destroyed, whether or not it was applied.
    ~SecretChanges()
    {
        for (Set& s : sets)
            secrets::wipeBytes(s.value.data(), s.value.size());
    }
    bool empty() const { return sets.empty() && erases.empty() && copies.empty(); }
    int apply() const
    {
        // An empty batch does not touch the store and returns 0.
        if (empty())
            return 0;
        // The status of secrets::update is the result; the lambda itself returns 0.
        return secrets::update([&](secrets::Store& store) {
            for (const auto& [from, to] : copies)
                store.copy(kNs, from, to);
            for (const std::string& name : erases)
                store.erase(kNs, name);
            for (const Set& s : sets)
                store.set(kNs, s.name, 1, reinterpret_cast<const uint8_t*>(s.value.data()), s.value.size());
            return 0;
        });
    }
};

void eraseScope(SecretChanges& changes, const std::string& scope)
{
    for (const char* field : kSecretFields)
        changes.erases.push_back(secretName(scope, field));
}

void copyScope(SecretChanges& changes, const std::string& from, const std::string& to)
{
    for (const char* field : kSecretFields)
        changes.copies.emplace_back(secretName(from, field), secretName(to, field));
}

// Applies an authentication input to a record's "auth": the method always; a name when
// the input carries it; a secret when it carries a non-empty one. Method none clears the
// names and erases the secrets; one-way CHAP drops the mutual part.
void applyAuth(json& record, const json& in, const std::string& scope, SecretChanges& changes)
{
    if (!in.is_object())
        throw BadInput("auth is not an object");
    uint32_t method = inputUint(in, "method");
    if (method > MX_ISCSI_AUTH_MUTUAL_CHAP)
        throw BadInput("auth.method is out of range");
    // Starts from the record's current names, so a name the input leaves out is kept.
    json auth = readAuth(record);
    auth["method"] = method;
    for (const char* key : {"targetChapName", "initiatorChapName"})
        if (in.contains(key)) {
            std::string name = inputText(in, key);
            // Names and secrets are checked against MX_ISCSI_CHAP_NAME_MAX and MX_ISCSI_SECRET_MAX
            // before anything is stored.
            if (name.size() > MX_ISCSI_CHAP_NAME_MAX)
                throw BadInput("CHAP name too long");
            auth[key] = name;
        }
    for (const char* field : kSecretFields)
        if (in.contains(field)) {
            std::string value = inputText(in, field);
            if (value.size() > MX_ISCSI_SECRET_MAX)
                throw BadInput("secret too long");
            // An empty secret is not stored, so sending "" keeps the stored secret.
            if (!value.empty())
                changes.sets.push_back({secretName(scope, field), value});
            // The local copy is wiped here; the copy queued in changes.sets is wiped by the
            // SecretChanges destructor.
            secrets::wipeBytes(value.data(), value.size());
        }
    // Method none drops any secrets just given and erases both stored ones, so after apply the
    // scope holds neither; mutual CHAP changes nothing beyond the names and secrets given.
    if (method == MX_ISCSI_AUTH_NONE) {
        auth["targetChapName"] = "";
        auth["initiatorChapName"] = "";
        changes.sets.clear();
        eraseScope(changes, scope);
    } else if (method == MX_ISCSI_AUTH_ONE_WAY_CHAP) {
        auth["initiatorChapName"] = "";
        // The pending set of the mutual secret must be removed too: apply runs sets after erases,
        // so a queued set would otherwise store the secret again right after the erase.
        std::erase_if(changes.sets, [&](const SecretChanges::Set& s) {
            return s.name == secretName(scope, "initiatorSecret");
        });
        changes.erases.push_back(secretName(scope, "initiatorSecret"));
    }
    record["auth"] = std::move(auth);
}

// ---- the initiator ---------------------------------------------------------------------------

json readDefaults(const json& initiator)
{
    // Defaults apply key by key, only when that key is absent from "defaults"; sanNegotiate uses
    // these values as the initiator's offer.
    const json& d = objectAt(initiator, "defaults");
    auto valueOr = [&](const char* key, uint64_t fallback) { return d.contains(key) ? modelNumber(d, key) : fallback; };
    return {{"maxConnections", valueOr("maxConnections", 1)},
            {"maxOutstandingR2T", valueOr("maxOutstandingR2T", 1)},
            {"firstBurstLength", valueOr("firstBurstLength", 65536)},
            {"maxBurstLength", valueOr("maxBurstLength", 262144)},
            {"maxRecvDataSegmentLength", valueOr("maxRecvDataSegmentLength", 65536)},
            {"defaultTime2Wait", valueOr("defaultTime2Wait", 2)},
            {"defaultTime2Retain", valueOr("defaultTime2Retain", 20)},
            {"errorRecoveryLevel", valueOr("errorRecoveryLevel", 0)},
            {"dataPduInOrder", valueOr("dataPduInOrder", 1)},
            {"dataSequenceInOrder", valueOr("dataSequenceInOrder", 1)}};
}

// ---- targets -------------------------------------------------------------------------------

// The index of the named target in the port's list, or -1.
long findTarget(const PortRef& ref, const std::string& name)
{
    // Names compare exactly, case included; the first match wins.
    const json& targets = listAt(section(ref), "targets");
    for (size_t i = 0; i < targets.size(); ++i)
        if (modelText(targets[i], "name") == name)
            return static_cast<long>(i);
    return -1;
}

long findPortal(const PortRef& ref, const Portal& portal)
{
    // Compares after modelPortal's defaulting, so a stored portal with port 0 matches an input of
    // 3260.
    const json& portals = listAt(section(ref), "portals");
    for (size_t i = 0; i < portals.size(); ++i)
        if (modelPortal(portals[i]) == portal)
            return static_cast<long>(i);
    return -1;
}

uint32_t sessionFlags(const PortRef& ref, const std::string& target)
{
    uint32_t flags = 0;
    // ORs over every session of the target: EXIST for any session, CONNECTED for an open one,
    // CLOSED for a closed one. A target with one open and one closed session gets all three flags.
    for (const json& s : listAt(section(ref), "sessions")) {
        if (modelText(s, "targetName") != target)
            continue;
        flags |= MX_ISCSI_SESSIONS_EXIST;
        uint64_t status = modelNumber(s, "status");
        if (status == MX_ISCSI_SESSION_OPEN)
            flags |= MX_ISCSI_SESSIONS_CONNECTED;
        else if (status == MX_ISCSI_SESSION_CLOSED)
            flags |= MX_ISCSI_SESSIONS_CLOSED;
    }
    return flags;
}

// ---- the modelled SAN ------------------------------------------------------------------------

// The SAN portal at this address: its entry, or nullptr. `addressKnown` tells whether the
// SAN holds the address at all (on another TCP port nothing listens).
const json* sanPortal(const PortRef& ref, const Portal& portal, bool& addressKnown)
{
    // The whole SAN list is scanned; the first entry with both address and port is returned.
    // Callers treat a known address on another port as unreachable instead of trying the wire.
    addressKnown = false;
    for (const json& p : listAt(objectAt(*ref.port, "lan"), "san")) {
        Portal at = modelPortal(p);
        if (at.ip != portal.ip)
            continue;
        addressKnown = true;
        if (at.port == portal.port)
            return &p;
    }
    return nullptr;
}

const json* sanTarget(const json& sanPortal, const std::string& name)
{
    // First modelled target with that exact name, or nullptr.
    for (const json& t : listAt(sanPortal, "targets"))
        if (modelText(t, "name") == name)
            return &t;
    return nullptr;
}

std::string sanScope(const Portal& portal, const std::string& target) { return "san/" + portal.key() + "/" + target; }

// Whether a TCP connection from the port reaches the modelled portal.
bool sanReachable(const PortRef& ref, const json& portal, const Portal& at)
{
    // A portal with "answers" false is down. Otherwise reachability here is the link state plus a
    // route from nextHop, without the host and ARP checks of ping.
    if (!linkUp(ref) || portal.value("answers", true) == false)
        return false;
    NetState s = readNetState(ref);
    return nextHop(s, readRoutes(objectAt(*ref.port, "network")), at.ip).has_value();
}

bool digestsRefused(const json& portal, const json& login)
{
    // A portal with "digests" false refuses any login asking for a header or data digest; without
    // the key, digests are accepted.
    return portal.value("digests", true) == false && (modelFlag(login, "headerDigest") || modelFlag(login, "dataDigest"));
}

// ---- a login's inputs ------------------------------------------------------------------------

struct LoginSettings {
    json login;                // login options
    json auth;                 // method and CHAP names
    std::string secretScope;   // where the stored secrets are
    json givenSecrets = json::object();  // secrets of the request (not stored)
    ~LoginSettings()
    {
        // Wipes the request's secrets in place through get_ref, so they are cleared when the
        // settings go out of scope.
        for (auto& [k, v] : givenSecrets.items())
            if (v.is_string())
                secrets::wipeBytes(v.get_ref<std::string&>().data(), v.get_ref<std::string&>().size());
    }
};

// Checks one secret of a login against a modelled target's secret: the request's own when
// it gave one, else the stored one.
bool secretMatches(const secrets::Store& store, const LoginSettings& s, const char* field, const std::string& sanName)
{
    // A secret given with the request is compared with the SAN's stored value; otherwise the two
    // stored secrets are compared inside the store, so the port's stored secret is not read out
    // here.
    auto given = s.givenSecrets.find(field);
    if (given != s.givenSecrets.end()) {
        const std::string& v = given->get_ref<const std::string&>();
        return store.matches(kNs, sanName, reinterpret_cast<const uint8_t*>(v.data()), v.size());
    }
    return store.same(kNs, secretName(s.secretScope, field), kNs, sanName);
}

// CHAP against a modelled target: 0 or MX_ERR_ISCSI_LOGIN_AUTH.
int sanChap(const json& target, const Portal& at, const LoginSettings& s)
{
    // Example: a target with "chap" 0 and method none logs in; "chap" 1 with method none fails;
    // any CHAP method is checked against the target's names and secrets even when the target
    // requires none.
    uint64_t required = modelNumber(target, "chap");
    uint64_t method = s.auth["method"].get<uint64_t>();
    if (required == 0 && method == MX_ISCSI_AUTH_NONE)
        return 0;
    if (method == MX_ISCSI_AUTH_NONE)
        return MX_ERR_ISCSI_LOGIN_AUTH;
    // The store is loaded only when a secret has to be compared; a load failure's status is
    // returned as it is.
    secrets::Store store;
    if (int status = store.load())
        return status;
    std::string scope = sanScope(at, modelText(target, "name"));
    // The target checks the initiator (one-way and mutual).
    if (s.auth["targetChapName"] != modelText(target, "chapName") ||
        !secretMatches(store, s, "targetSecret", scope + "/chap"))
        return MX_ERR_ISCSI_LOGIN_AUTH;
    // Mutual: the initiator checks the target's answer.
    if (method == MX_ISCSI_AUTH_MUTUAL_CHAP &&
        (s.auth["initiatorChapName"] != modelText(target, "mutualName") ||
         !secretMatches(store, s, "initiatorSecret", scope + "/mutual")))
        return MX_ERR_ISCSI_LOGIN_AUTH;
    return 0;
}

// The wire request of a login: CHAP secrets from the request or the store, only for the call.
int wireRequest(const PortRef& ref, const Portal& at, const std::string& target, const LoginSettings& s,
                wire::LoginRequest& request)
{
    // Initiator name and alias come from the model; the portal, target and login options from the
    // arguments and settings. Discovery passes an empty target name.
    const json& initiator = objectAt(section(ref), "initiator");
    request.initiatorName = modelText(initiator, "name");
    request.initiatorAlias = modelText(initiator, "alias");
    request.portal = {ipText(at.ip), at.port};
    request.targetName = target;
    request.headerDigest = modelFlag(s.login, "headerDigest");
    request.dataDigest = modelFlag(s.login, "dataDigest");
    request.immediateData = modelFlag(s.login, "immediateData");
    request.initialR2T = modelFlag(s.login, "initialR2T");
    uint64_t method = s.auth["method"].get<uint64_t>();
    request.chap.method = static_cast<uint32_t>(method);
    // With method none nothing of CHAP is filled and the store is not loaded.
    if (method == MX_ISCSI_AUTH_NONE)
        return 0;
    secrets::Store store;
    if (int status = store.load())
        return status;
    // A secret given with the request wins over the stored one; a stored secret is revealed into
    // the request, which then holds it in plain text for the rest of the call.
    auto secret = [&](const char* field, std::string& out) {
        auto given = s.givenSecrets.find(field);
        if (given != s.givenSecrets.end())
            out = given->get<std::string>();
        else
            store.reveal(kNs, secretName(s.secretScope, field), out);
    };
    // The record's "target" CHAP is what the initiator answers with; its "initiator"
    // CHAP is what the target must answer the initiator with.
    request.chap.initiatorUser = s.auth["targetChapName"].get<std::string>();
    secret("targetSecret", request.chap.initiatorSecret);
    // The mutual part is filled only for mutual CHAP; one-way leaves the target user and secret as
    // they were.
    if (method == MX_ISCSI_AUTH_MUTUAL_CHAP) {
        request.chap.targetUser = s.auth["initiatorChapName"].get<std::string>();
        secret("initiatorSecret", request.chap.targetSecret);
    }
    return 0;
}

// The settings of a login through a record (portal or target), with the request's own
// login options and authentication over them when given.
void loginSettings(const json& record, const std::string& scope, const json& in, LoginSettings& s)
{
    // Request values override the record's only for this login; nothing here is written to the
    // model or the store.
    s.login = readLogin(record);
    s.auth = readAuth(record);
    s.secretScope = scope;
    if (auto it = in.find("login"); it != in.end())
        s.login = inputLogin(*it);
    if (auto it = in.find("auth"); it != in.end()) {
        if (!it->is_object())
            throw BadInput("auth is not an object");
        uint32_t method = inputUint(*it, "method");
        if (method > MX_ISCSI_AUTH_MUTUAL_CHAP)
            throw BadInput("auth.method is out of range");
        s.auth["method"] = method;
        for (const char* key : {"targetChapName", "initiatorChapName"})
            if (it->contains(key))
                s.auth[key] = inputText(*it, key);
        // An empty secret in the request is ignored, so the stored one is used for that field.
        for (const char* field : kSecretFields)
            if (it->contains(field) && !inputText(*it, field).empty())
                s.givenSecrets[field] = inputText(*it, field);
    }
}

// ---- discovery -------------------------------------------------------------------------------

struct Found {
    std::string name;
    std::string alias;
    std::vector<std::pair<Portal, uint16_t>> portals;  // with group tags
};

int discover(const PortRef& ref, const Portal& at, const LoginSettings& s, std::vector<Found>& found)
{
    // Three cases: a SAN portal answers from the model with every target it lists; an address the
    // SAN knows on another port is unreachable; any other address goes to wire::discover.
    bool known = false;
    if (const json* san = sanPortal(ref, at, known)) {
        if (!sanReachable(ref, *san, at))
            return MX_ERR_ISCSI_UNREACHABLE;
        if (digestsRefused(*san, s.login))
            return MX_ERR_ISCSI_DIGEST_REFUSED;
        for (const json& t : listAt(*san, "targets")) {
            uint64_t tag = modelNumber(t, "groupTag");
            // Each modelled target is found at this portal only, with its "groupTag", or tag 1
            // when it has none.
            found.push_back({modelText(t, "name"), modelText(t, "alias"), {{at, static_cast<uint16_t>(tag ? tag : 1)}}});
        }
        return 0;
    }
    if (known)
        return MX_ERR_ISCSI_UNREACHABLE;
    wire::LoginRequest request;
    // The request is built with an empty target name, using the portal's settings and secrets.
    if (int status = wireRequest(ref, at, "", s, request))
        return status;
    std::vector<wire::DiscoveredTarget> targets;
    if (int status = wire::discover(request, targets))
        return status;
    for (const wire::DiscoveredTarget& t : targets) {
        Found f{t.name, "", {}};
        // Wire portals whose address does not parse are skipped; a target left with none is
        // recorded at the portal discovery went through, with tag 1.
        for (const wire::DiscoveredPortal& p : t.portals)
            if (auto ip = parseIp(p.portal.ip))
                f.portals.push_back({Portal{*ip, p.portal.port}, p.groupTag});
        if (f.portals.empty())
            f.portals.push_back({at, 1});
        found.push_back(std::move(f));
    }
    return 0;
}

json targetPortalJson(const Portal& p, uint16_t tag)
{
    json j = portalJson(p);
    j["groupTag"] = tag;
    return j;
}

// Records what discovery through `via` found: new targets take the portal's login
// settings (names in the model, secrets copied in the store); known ones gain portals.
void recordFound(json& iscsi, const PortRef& ref, const Portal& via, const json& portalRecord,
                 const std::vector<Found>& found, SecretChanges& changes)
{
    json& targets = listMutable(iscsi, "targets");
    for (const Found& f : found) {
        json* target = nullptr;
        // A loop without break: if the list held the name twice, the last entry would gain the
        // portals.
        for (json& t : targets)
            if (modelText(t, "name") == f.name)
                target = &t;
        if (!target) {
            // A new target starts with eto 0, not boot, login and auth copied from the portal
            // record, and the portal's key in "foundBy".
            targets.push_back({{"name", f.name},
                               {"alias", f.alias},
                               {"eto", 0},
                               {"etoValid", 0},
                               {"portals", json::array()},
                               {"login", readLogin(portalRecord)},
                               {"auth", readAuth(portalRecord)},
                               {"boot", 0},
                               {"foundBy", via.key()}});
            target = &targets.back();
            // Its secrets are copied from the portal's scope in the store, so the new target logs
            // in as the portal did.
            copyScope(changes, portalScope(ref, via), targetScope(ref, f.name));
        }
        json& portals = listMutable(*target, "portals");
        for (const auto& entry : f.portals) {
            const auto& p = entry.first;
            // A portal the target already lists keeps its old group tag; only new portals are
            // appended.
            bool have = std::any_of(portals.begin(), portals.end(), [&](const json& q) { return modelPortal(q) == p; });
            if (!have)
                portals.push_back(targetPortalJson(p, entry.second));
        }
    }
}

// ---- sessions --------------------------------------------------------------------------------

std::string isidText(const uint8_t* isid)
{
    char text[13];
    // Six bytes as twelve lowercase hex digits, e.g. 40 00 01 37 00 02 gives "400001370002"; the
    // thirteenth byte holds the terminator.
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", isid[0], isid[1], isid[2], isid[3], isid[4], isid[5]);
    return text;
}

// The smallest ISID qualifier from 1 that no session of the port to this target uses.
uint32_t freeQualifier(const json& iscsi, const std::string& target)
{
    // Example: sessions to the target with qualifiers 1 and 3 give 2. Each candidate rescans every
    // session of the port.
    for (uint32_t q = 1;; ++q) {
        bool used = false;
        for (const json& s : listAt(iscsi, "sessions"))
            used = used || (modelText(s, "targetName") == target && modelNumber(s, "isidQualifier") == q);
        if (!used)
            return q;
    }
}

json negotiatedJson(const wire::Negotiated& n)
{
    // Flags are stored as 0 or 1. The digests are not in this object; loginAndRecord stores them
    // at the top of the session record.
    return {{"initialR2T", n.initialR2T ? 1 : 0},
            {"immediateData", n.immediateData ? 1 : 0},
            {"maxConnections", n.maxConnections},
            {"maxOutstandingR2T", n.maxOutstandingR2T},
            {"firstBurstLength", n.firstBurstLength},
            {"maxBurstLength", n.maxBurstLength},
            {"defaultTime2Wait", n.defaultTime2Wait},
            {"defaultTime2Retain", n.defaultTime2Retain},
            {"errorRecoveryLevel", n.errorRecoveryLevel},
            {"dataPduInOrder", n.dataPduInOrder ? 1 : 0},
            {"dataSequenceInOrder", n.dataSequenceInOrder ? 1 : 0}};
}

// What a modelled target negotiates: the initiator's offer bounded by the target's own
// values ("limits" of the SAN target; the usual defaults where it names none).
wire::Negotiated sanNegotiate(const PortRef& ref, const json& target, const LoginSettings& s)
{
    json d = readDefaults(objectAt(section(ref), "initiator"));
    const json& limits = objectAt(target, "limits");
    auto limit = [&](const char* key, uint64_t fallback) {
        return static_cast<uint32_t>(limits.contains(key) ? modelNumber(limits, key) : fallback);
    };
    wire::Negotiated n;
    // InitialR2T is on when either side wants it; ImmediateData only when both do.
    n.initialR2T = modelFlag(s.login, "initialR2T") || limit("initialR2T", 0);
    n.immediateData = modelFlag(s.login, "immediateData") && limit("immediateData", 1);
    n.headerDigest = modelFlag(s.login, "headerDigest");
    n.dataDigest = modelFlag(s.login, "dataDigest");
    // Numeric values take the smaller of the initiator's default and the target's limit. Example:
    // firstBurstLength 65536 against a limit of 32768 gives 32768.
    n.maxConnections = std::min(d["maxConnections"].get<uint32_t>(), limit("maxConnections", 1));
    n.maxOutstandingR2T = std::min(d["maxOutstandingR2T"].get<uint32_t>(), limit("maxOutstandingR2T", 1));
    n.firstBurstLength = std::min(d["firstBurstLength"].get<uint32_t>(), limit("firstBurstLength", 65536));
    n.maxBurstLength = std::min(d["maxBurstLength"].get<uint32_t>(), limit("maxBurstLength", 262144));
    // The send segment length is the target's receive limit alone, 8192 when it names none.
    n.maxSendDataSegmentLength = limit("maxRecvDataSegmentLength", 8192);
    // defaultTime2Wait takes the larger of the two, unlike the other numbers.
    n.defaultTime2Wait = std::max(d["defaultTime2Wait"].get<uint32_t>(), limit("defaultTime2Wait", 2));
    n.defaultTime2Retain = std::min(d["defaultTime2Retain"].get<uint32_t>(), limit("defaultTime2Retain", 20));
    n.errorRecoveryLevel = std::min(d["errorRecoveryLevel"].get<uint32_t>(), limit("errorRecoveryLevel", 0));
    // The in-order flags are on when either side wants them.
    n.dataPduInOrder = d["dataPduInOrder"].get<uint32_t>() || limit("dataPduInOrder", 1);
    n.dataSequenceInOrder = d["dataSequenceInOrder"].get<uint32_t>() || limit("dataSequenceInOrder", 1);
    n.targetAlias = modelText(target, "alias");
    // A modelled session reports a fixed MSS of 1460 and connection ID 1.
    n.tcpMss = 1460;
    n.connectionId = 1;
    return n;
}

// Logs in to `target` through `at` and records the session. The target record names the
// target on the port; `settings` what to log in with.
int loginAndRecord(ModelEdit& model, const PortRef& ref, const std::string& target, const Portal& at,
                   const LoginSettings& settings)
{
    const json& initiator = objectAt(section(ref), "initiator");
    // Every path below returns before the model is edited when the login fails, so a failure
    // leaves the section unchanged.
    if (modelText(initiator, "name").empty())
        return MX_ERR_ISCSI_NO_INITIATOR_NAME;
    // The qualifier is chosen before the login; a wire login sends it, and a modelled one builds
    // its ISID from it.
    uint32_t qualifier = freeQualifier(section(ref), target);
    wire::Negotiated n;
    bool modelled = false;
    bool known = false;
    if (const json* san = sanPortal(ref, at, known)) {
        modelled = true;
        if (!sanReachable(ref, *san, at))
            return MX_ERR_ISCSI_UNREACHABLE;
        const json* t = sanTarget(*san, target);
        if (!t)
            return MX_ERR_ISCSI_LOGIN_FAILED;
        if (digestsRefused(*san, settings.login))
            return MX_ERR_ISCSI_DIGEST_REFUSED;
        if (int status = sanChap(*t, at, settings))
            return status;
        n = sanNegotiate(ref, *t, settings);
        // The modelled target assigns TSIHs in turn (its "nextTsih"), skipping 0.
        uint64_t tsih = modelNumber(*t, "nextTsih");
        // A "nextTsih" of 0, or a missing one, gives TSIH 1.
        n.tsih = static_cast<uint16_t>(tsih ? tsih : 1);
        // Source address and port are made up for a modelled login: the port's link-local or IPv4
        // address, and 49152 plus the TSIH modulo 16384. Example: TSIH 5 gives 49157; TSIH 16385
        // gives 49153.
        n.source = {ipText(at.ip.v6 ? readNetState(ref).v6().linkLocal : readNetState(ref).v4().address),
                    static_cast<uint16_t>(49152 + (n.tsih % 16384))};
        n.destination = {ipText(at.ip), at.port};
    } else if (known) {
        return MX_ERR_ISCSI_UNREACHABLE;
    } else {
        wire::LoginRequest request;
        if (int status = wireRequest(ref, at, target, settings, request))
            return status;
        request.isidQualifier = qualifier;
        if (int status = wire::login(request, n))
            return status;
    }
    json& iscsi = sectionMutable(model, ref);
    if (modelled) {
        // Advance the modelled target's TSIH counter.
        json& lan = (*model.portMutable(ref).port)["lan"];
        // Every SAN entry with this portal and target advances, wrapping 65535 to 1 so the next
        // login does not get TSIH 0.
        for (json& p : lan["san"])
            if (modelPortal(p) == at)
                for (json& t : p["targets"])
                    if (modelText(t, "name") == target)
                        t["nextTsih"] = n.tsih >= 0xffff ? 1 : n.tsih + 1;
        // A modelled ISID has four fixed bytes and ends with the qualifier, high byte first:
        // qualifier 2 gives "400001370002". A wire session keeps the ISID wire::login filled in.
        n.isid[0] = 0x40;
        n.isid[1] = 0x00;
        n.isid[2] = 0x01;
        n.isid[3] = 0x37;
        n.isid[4] = static_cast<uint8_t>(qualifier >> 8);
        n.isid[5] = static_cast<uint8_t>(qualifier);
    }
    long index = findTarget(ref, target);
    // The session inherits the target record's boot flag; rebootSessions keeps only sessions with
    // it, and targetLogout refuses them.
    bool boot = index >= 0 && modelNumber(listAt(iscsi, "targets")[static_cast<size_t>(index)], "boot") != 0;
    // Each login appends a new session; an earlier open session to the same target stays in the
    // list.
    listMutable(iscsi, "sessions")
        .push_back({{"targetName", target},
                    {"tsih", n.tsih},
                    {"isid", isidText(n.isid)},
                    {"isidQualifier", qualifier},
                    {"connectionId", n.connectionId},
                    {"sourceIp", n.source.ip},
                    {"sourcePort", n.source.port},
                    {"targetIp", n.destination.ip},
                    {"targetPort", n.destination.port},
                    {"targetAlias", n.targetAlias},
                    {"initiatorName", modelText(objectAt(iscsi, "initiator"), "name")},
                    {"authMethod", settings.auth["method"]},
                    {"headerDigest", n.headerDigest ? 1 : 0},
                    {"dataDigest", n.dataDigest ? 1 : 0},
                    {"maxSendDataSegmentLength", n.maxSendDataSegmentLength},
                    {"tcpMss", n.tcpMss},
                    {"negotiated", negotiatedJson(n)},
                    {"status", MX_ISCSI_SESSION_OPEN},
                    {"connectionStatus", MX_ISCSI_CONNECTION_LOGGED_IN},
                    {"boot", boot},
                    {"modelled", modelled},
                    {"counters", json::object()}});
    return 0;
}

// The session an identifier names among the target's, or -1.
long findSession(const PortRef& ref, const std::string& target, const json& in)
{
    const json& id = in.contains("session") ? in.at("session") : json();
    if (!id.is_object())
        throw BadInput("session is not an object");
    // A session is named either by TSIH, or by ISID qualifier together with the target's IP
    // address; the first match among the target's sessions wins.
    uint32_t kind = inputUint(id, "kind");
    uint32_t value = inputUint(id, "value");
    // A TSIH lookup reads no address, so the zero address stands unused.
    Ip ip = kind == MX_ISCSI_SESSION_BY_ISID ? inputIp(id, "ip", false) : zeroIp(false);
    const json& sessions = listAt(section(ref), "sessions");
    for (size_t i = 0; i < sessions.size(); ++i) {
        const json& s = sessions[i];
        if (modelText(s, "targetName") != target)
            continue;
        bool match = kind == MX_ISCSI_SESSION_BY_TSIH
                         ? modelNumber(s, "tsih") == value
                         : modelNumber(s, "isidQualifier") == value && modelIp(s, "targetIp", ip.v6) == ip;
        if (match)
            return static_cast<long>(i);
    }
    return -1;
}

// The open session of the target, or nullptr.
const json* openSession(const PortRef& ref, const std::string& target)
{
    // The first open session of the target in list order.
    for (const json& s : listAt(section(ref), "sessions"))
        if (modelText(s, "targetName") == target && modelNumber(s, "status") == MX_ISCSI_SESSION_OPEN)
            return &s;
    return nullptr;
}

// The LUNs behind an open session: the modelled target's, or the wire's.
int sessionLuns(const PortRef& ref, const std::string& target, std::vector<wire::Lun>& luns)
{
    long index = findTarget(ref, target);
    if (index < 0)
        return MX_ERR_ISCSI_NO_SUCH_TARGET;
    const json* session = openSession(ref, target);
    if (!session)
        return MX_ERR_ISCSI_NO_SUCH_SESSION;
    Portal at = sessionEnd(*session, "targetIp", "targetPort");
    bool known = false;
    // A modelled portal lists the SAN target's LUNs from the model, without a login; any other
    // portal is asked over the wire.
    if (const json* san = sanPortal(ref, at, known)) {
        const json* t = sanTarget(*san, target);
        // A session whose modelled target is no longer in the SAN reports no session.
        if (!t)
            return MX_ERR_ISCSI_NO_SUCH_SESSION;
        for (const json& l : listAt(*t, "luns")) {
            wire::Lun lun;
            lun.lun = static_cast<uint32_t>(modelNumber(l, "lun"));
            lun.type = static_cast<uint32_t>(modelNumber(l, "type"));
            lun.vendor = modelText(l, "vendor");
            lun.model = modelText(l, "model");
            lun.serial = modelText(l, "serial");
            lun.blocks = modelNumber(l, "blocks");
            lun.blockSize = static_cast<uint32_t>(modelNumber(l, "blockSize"));
            luns.push_back(std::move(lun));
        }
        return 0;
    }
    const json& record = listAt(section(ref), "targets")[static_cast<size_t>(index)];
    LoginSettings s;
    // Empty input: the target's stored login options, names and secrets are used, and the
    // session's own qualifier is sent.
    loginSettings(record, targetScope(ref, target), json::object(), s);
    wire::LoginRequest request;
    if (int status = wireRequest(ref, at, target, s, request))
        return status;
    request.isidQualifier = static_cast<uint32_t>(modelNumber(*session, "isidQualifier"));
    return wire::reportLuns(request, luns);
}

// Adds a target by hand (and logs in when asked); the boot form makes it the boot target.
int addTarget(ModelEdit& model, const json& in, json& out, bool boot)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    std::string name = inputText(in, "target");
    // inputPortal throws on a bad portal before the name is checked.
    Portal at = inputPortal(in);
    if (name.empty() || name.size() > kMaxIscsiName)
        return MX_ERR_INVALID_ARG;
    if (findTarget(ref, name) >= 0)
        return MX_ERR_ISCSI_ENTRY_EXISTS;
    const json& initiator = objectAt(section(ref), "initiator");
    // Login and auth start as the initiator's, and the initiator's secrets are copied into the
    // target's scope; the input's own login and auth then override both.
    json record = {{"name", name},    {"alias", ""},       {"eto", 0},
                   {"etoValid", 0},   {"portals", json::array()},
                   {"login", readLogin(initiator)}, {"auth", readAuth(initiator)},
                   {"boot", boot ? 1 : 0},          {"foundBy", "static"}};
    uint16_t tag = 1;
    bool known = false;
    // Alias and group tag come from the SAN only when both the portal and the target are modelled;
    // otherwise the alias stays empty and the tag is 1.
    if (const json* san = sanPortal(ref, at, known))
        if (const json* t = sanTarget(*san, name)) {
            record["alias"] = modelText(*t, "alias");
            if (uint64_t g = modelNumber(*t, "groupTag"))
                tag = static_cast<uint16_t>(g);
        }
    record["portals"].push_back(targetPortalJson(at, tag));
    SecretChanges changes;
    copyScope(changes, initiatorScope(ref), targetScope(ref, name));
    if (auto it = in.find("login"); it != in.end())
        record["login"] = inputLogin(*it);
    if (auto it = in.find("auth"); it != in.end())
        applyAuth(record, *it, targetScope(ref, name), changes);
    json& iscsi = sectionMutable(model, ref);
    if (boot) {
        // There is one boot target: every existing target's boot flag is cleared before the new
        // one is added with its own flag set.
        for (json& t : listMutable(iscsi, "targets"))
            t["boot"] = 0;
        iscsi["bootTarget"] = name;
    }
    listMutable(iscsi, "targets").push_back(record);
    // The store is written after the record is added to the model edit; its status is the call's
    // result.
    if (int status = changes.apply())
        return status;
    // Without a non-zero "doLogin" the add ends here.
    if (inputUint(in, "doLogin") == 0)
        return 0;
    LoginSettings s;
    // Built from the new record with empty input, so the login uses the stored secrets just
    // applied.
    loginSettings(record, targetScope(ref, name), json::object(), s);
    // A failed login keeps the target: the call still returns 0, and out["status"] reports
    // MX_ERR_ISCSI_ADDED_LOGIN_FAILED.
    if (loginAndRecord(model, ref, name, at, s) != 0)
        out["status"] = MX_ERR_ISCSI_ADDED_LOGIN_FAILED;
    return 0;
}

}  // namespace

std::string sanSecretName(const std::string& ip, uint16_t port, const std::string& target, bool mutual)
{
    auto address = parseIp(ip);
    if (!address || address->zero())
        return {};
    return sanScope(Portal{*address, port ? port : uint16_t{3260}}, target) + (mutual ? "/mutual" : "/chap");
}

// ---- send-target portals -----------------------------------------------------------------------

int getSendTargetPortals(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    json list = json::array();
    // Portals are shown after defaulting, so a stored port 0 reads 3260.
    for (const json& p : listAt(section(ref), "portals"))
        list.push_back(portalJson(modelPortal(p)));
    out["portals"] = std::move(list);
    return 0;
}

int getSendTargetPortalProperties(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    // inputPortal throws BadInput on a bad portal; a well-formed one that is not listed gives
    // MX_ERR_ISCSI_NO_SUCH_PORTAL.
    long i = findPortal(ref, inputPortal(in));
    if (i < 0)
        return MX_ERR_ISCSI_NO_SUCH_PORTAL;
    const json& p = listAt(section(ref), "portals")[static_cast<size_t>(i)];
    out = {{"login", readLogin(p)}, {"auth", readAuth(p)}};
    return 0;
}

int setSendTargetPortalProperties(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    Portal at = inputPortal(in);
    long i = findPortal(ref, at);
    if (i < 0)
        return MX_ERR_ISCSI_NO_SUCH_PORTAL;
    // A copy is edited and written back whole, so an input error thrown midway leaves the model
    // unchanged; the store changes are applied last.
    json record = listAt(section(ref), "portals")[static_cast<size_t>(i)];
    SecretChanges changes;
    if (auto it = in.find("login"); it != in.end())
        record["login"] = inputLogin(*it);
    if (auto it = in.find("auth"); it != in.end())
        applyAuth(record, *it, portalScope(ref, at), changes);
    sectionMutable(model, ref)["portals"][static_cast<size_t>(i)] = std::move(record);
    return changes.apply();
}

int addSendTargetPortal(ModelEdit& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    Portal at = inputPortal(in);
    if (findPortal(ref, at) >= 0)
        return MX_ERR_ISCSI_ENTRY_EXISTS;
    const json& initiator = objectAt(section(ref), "initiator");
    json record = portalJson(at);
    record["login"] = readLogin(initiator);
    record["auth"] = readAuth(initiator);
    SecretChanges changes;
    // The new portal starts with the initiator's login options, names and secrets; the input's own
    // login and auth then override them.
    copyScope(changes, initiatorScope(ref), portalScope(ref, at));
    if (auto it = in.find("login"); it != in.end())
        record["login"] = inputLogin(*it);
    if (auto it = in.find("auth"); it != in.end())
        applyAuth(record, *it, portalScope(ref, at), changes);
    // A store failure returns before the portal is added to the model.
    if (int status = changes.apply())
        return status;
    // Discovery reads the portal's secrets from the store, where they are now.
    LoginSettings s;
    loginSettings(record, portalScope(ref, at), json::object(), s);
    std::vector<Found> found;
    int status = discover(ref, at, s, found);
    json& iscsi = sectionMutable(model, ref);
    // The portal is added whether discovery succeeded or not.
    listMutable(iscsi, "portals").push_back(record);
    // Secrets of the targets found go into a second batch; the portal's own were applied earlier
    // so that discovery could read them.
    SecretChanges targetSecrets;
    if (status == 0)
        recordFound(iscsi, ref, at, record, found, targetSecrets);
    else
        out["status"] = status;  // the portal is kept
    return targetSecrets.apply();
}

int removeSendTargetPortal(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    Portal at = inputPortal(in);
    long i = findPortal(ref, at);
    if (i < 0)
        return MX_ERR_ISCSI_NO_SUCH_PORTAL;
    // Only the portal and its secrets are removed; the targets it found, with their sessions and
    // secrets, stay.
    sectionMutable(model, ref)["portals"].erase(static_cast<size_t>(i));
    SecretChanges changes;
    eraseScope(changes, portalScope(ref, at));
    return changes.apply();
}

// ---- targets -------------------------------------------------------------------------------------

int getTargets(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    json list = json::array();
    for (const json& t : listAt(section(ref), "targets")) {
        std::string name = modelText(t, "name");
        list.push_back({{"name", name}, {"alias", modelText(t, "alias")}, {"sessionFlags", sessionFlags(ref, name)}});
    }
    out["targets"] = std::move(list);
    return 0;
}

int refreshTargets(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    // Works on a copy of the portal list, since recordFound edits the section while the loop runs.
    json portals = listAt(section(ref), "portals");
    SecretChanges changes;
    for (const json& record : portals) {
        Portal at = modelPortal(record);
        LoginSettings s;
        loginSettings(record, portalScope(ref, at), json::object(), s);
        std::vector<Found> found;
        // A portal that does not answer now keeps what it found before.
        if (discover(ref, at, s, found) == 0)
            recordFound(sectionMutable(model, ref), ref, at, record, found, changes);
    }
    // Secrets of newly found targets are applied once, after every portal has been tried.
    return changes.apply();
}

int getTargetProperties(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    std::string name = inputText(in, "target");
    long i = findTarget(ref, name);
    if (i < 0)
        return MX_ERR_ISCSI_NO_SUCH_TARGET;
    const json& t = listAt(section(ref), "targets")[static_cast<size_t>(i)];
    out = {{"name", name},
           {"alias", modelText(t, "alias")},
           {"sessionFlags", sessionFlags(ref, name)},
           {"eto", modelNumber(t, "eto")},
           {"etoValid", modelFlag(t, "etoValid") ? 1 : 0},
           {"portalCount", std::min<size_t>(listAt(t, "portals").size(), 255)}};
    return 0;
}

int setTargetProperties(ModelEdit& model, const json& in, json& out)
{
    // etoValid starts at 1 and drops to 0 only when the eto is too large; other failures leave it
    // 1.
    out["etoValid"] = 1;
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    std::string name = inputText(in, "target");
    long i = findTarget(ref, name);
    if (i < 0)
        return MX_ERR_ISCSI_NO_SUCH_TARGET;
    uint32_t eto = inputUint(in, "eto");
    // Example: 3601 is refused and 3600 is stored.
    if (eto > kMaxEto) {
        out["etoValid"] = 0;  // a value the target's operating system does not take
        return MX_ERR_INVALID_ARG;
    }
    json& t = sectionMutable(model, ref)["targets"][static_cast<size_t>(i)];
    t["eto"] = eto;
    t["etoValid"] = 1;
    return 0;
}

int getTargetLoginAuth(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    long i = findTarget(ref, inputText(in, "target"));
    if (i < 0)
        return MX_ERR_ISCSI_NO_SUCH_TARGET;
    const json& t = listAt(section(ref), "targets")[static_cast<size_t>(i)];
    out = {{"login", readLogin(t)}, {"auth", readAuth(t)}};
    return 0;
}

int setTargetLoginAuth(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    std::string name = inputText(in, "target");
    long i = findTarget(ref, name);
    if (i < 0)
        return MX_ERR_ISCSI_NO_SUCH_TARGET;
    // The same copy-and-write-back as the portal setter: the record changes only if the whole
    // input is accepted.
    json record = listAt(section(ref), "targets")[static_cast<size_t>(i)];
    SecretChanges changes;
    if (auto it = in.find("login"); it != in.end())
        record["login"] = inputLogin(*it);
    if (auto it = in.find("auth"); it != in.end())
        applyAuth(record, *it, targetScope(ref, name), changes);
    sectionMutable(model, ref)["targets"][static_cast<size_t>(i)] = std::move(record);
    return changes.apply();
}

int getTargetPortals(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    long i = findTarget(ref, inputText(in, "target"));
    if (i < 0)
        return MX_ERR_ISCSI_NO_SUCH_TARGET;
    json list = json::array();
    for (const json& p : listAt(listAt(section(ref), "targets")[static_cast<size_t>(i)], "portals")) {
        uint64_t tag = modelNumber(p, "groupTag");
        // A stored group tag above 65535 is a model error; other tags are passed through.
        if (tag > 0xffff)
            throw ModelUnreadable("groupTag is out of range");
        list.push_back(targetPortalJson(modelPortal(p), static_cast<uint16_t>(tag)));
    }
    out["portals"] = std::move(list);
    return 0;
}

int targetLogin(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    // The initiator name is checked before the target, so a port without one reports that first.
    if (modelText(objectAt(section(ref), "initiator"), "name").empty())
        return MX_ERR_ISCSI_NO_INITIATOR_NAME;
    std::string name = inputText(in, "target");
    long i = findTarget(ref, name);
    if (i < 0)
        return MX_ERR_ISCSI_NO_SUCH_TARGET;
    const json record = listAt(section(ref), "targets")[static_cast<size_t>(i)];
    Portal at;
    // An "ip" in the input chooses the portal; otherwise the target's first listed portal, and a
    // target with none is unreachable.
    if (in.contains("ip")) {
        at = inputPortal(in);
    } else {
        const json& portals = listAt(record, "portals");
        if (portals.empty())
            return MX_ERR_ISCSI_UNREACHABLE;
        at = modelPortal(portals[0]);
    }
    LoginSettings s;
    // The input's login and auth override the stored ones for this login only.
    loginSettings(record, targetScope(ref, name), in, s);
    return loginAndRecord(model, ref, name, at, s);
}

int targetLogout(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    std::string name = inputText(in, "target");
    if (findTarget(ref, name) < 0)
        return MX_ERR_ISCSI_NO_SUCH_TARGET;
    long i = findSession(ref, name, in);
    if (i < 0)
        return MX_ERR_ISCSI_NO_SUCH_SESSION;
    const json& session = listAt(section(ref), "sessions")[static_cast<size_t>(i)];
    // Boot sessions cannot be logged out here; any other session is removed from the list, not
    // marked closed.
    if (modelFlag(session, "boot"))
        return MX_ERR_ISCSI_BOOT_SESSION;
    sectionMutable(model, ref)["sessions"].erase(static_cast<size_t>(i));
    return 0;
}

int addTarget(ModelEdit& model, const json& in, json& out) { return addTarget(model, in, out, false); }
int addBootTarget(ModelEdit& model, const json& in, json& out) { return addTarget(model, in, out, true); }

int removeTarget(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    std::string name = inputText(in, "target");
    long i = findTarget(ref, name);
    if (i < 0)
        return MX_ERR_ISCSI_NO_SUCH_TARGET;
    // Removes the target, every one of its sessions including boot sessions, the boot-target name
    // if it named this target, and its secrets.
    json& iscsi = sectionMutable(model, ref);
    iscsi["targets"].erase(static_cast<size_t>(i));
    json& sessions = listMutable(iscsi, "sessions");
    json kept = json::array();
    for (json& s : sessions)
        if (modelText(s, "targetName") != name)
            kept.push_back(std::move(s));
    sessions = std::move(kept);
    if (modelText(iscsi, "bootTarget") == name)
        iscsi["bootTarget"] = "";
    SecretChanges changes;
    eraseScope(changes, targetScope(ref, name));
    return changes.apply();
}

// ---- the initiator ---------------------------------------------------------------------------------

int getInitiatorProperties(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    const json& initiator = objectAt(section(ref), "initiator");
    out = {{"name", modelText(initiator, "name")},
           {"alias", modelText(initiator, "alias")},
           {"login", readLogin(initiator)},
           {"auth", readAuth(initiator)},
           {"defaults", readDefaults(initiator)}};
    return 0;
}

int setInitiatorProperties(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    json initiator = objectAt(section(ref), "initiator");
    // Name and alias are replaced on every call, unlike login and auth, which change only when the
    // input carries them.
    std::string name = inputText(in, "name"), alias = inputText(in, "alias");
    if (name.size() > kMaxIscsiName || alias.size() > kMaxAlias)
        return MX_ERR_INVALID_ARG;
    initiator["name"] = name;
    initiator["alias"] = alias;
    SecretChanges changes;
    if (auto it = in.find("login"); it != in.end())
        initiator["login"] = inputLogin(*it);
    if (auto it = in.find("auth"); it != in.end())
        applyAuth(initiator, *it, initiatorScope(ref), changes);
    sectionMutable(model, ref)["initiator"] = std::move(initiator);
    return changes.apply();
}

// ---- LUNs and sessions -------------------------------------------------------------------------------

int getLuns(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    // Only LUN number and type are listed; getLunProperties reads the rest.
    std::vector<wire::Lun> luns;
    if (int status = sessionLuns(ref, inputText(in, "target"), luns))
        return status;
    json list = json::array();
    for (const wire::Lun& l : luns)
        list.push_back({{"lun", l.lun}, {"type", l.type}});
    out["luns"] = std::move(list);
    return 0;
}

int getLunProperties(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    std::vector<wire::Lun> luns;
    if (int status = sessionLuns(ref, inputText(in, "target"), luns))
        return status;
    uint32_t number = inputUint(in, "lun");
    for (const wire::Lun& l : luns)
        if (l.lun == number) {
            // Example: 2097152 blocks of 512 bytes give 1024 MB; the division truncates, so less
            // than 1 MiB shows as 0 MB.
            uint64_t mib = l.blocks * l.blockSize / (1024 * 1024);
            out = {{"vendor", l.vendor},
                   {"model", l.model},
                   {"serial", l.serial},
                   {"capacity", std::to_string(mib) + " MB"},
                   {"blockSize", std::to_string(l.blockSize)}};
            return 0;
        }
    // A LUN number not behind the session is MX_ERR_INVALID_ARG.
    return MX_ERR_INVALID_ARG;
}

int getSessions(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    std::string name = inputText(in, "target");
    if (findTarget(ref, name) < 0)
        return MX_ERR_ISCSI_NO_SUCH_TARGET;
    json list = json::array();
    for (const json& s : listAt(section(ref), "sessions"))
        if (modelText(s, "targetName") == name) {
            // Each session is listed by its target address, port and TSIH, the values findSession
            // matches on.
            json id = portalJson(sessionEnd(s, "targetIp", "targetPort"));
            id["tsih"] = modelNumber(s, "tsih");
            list.push_back(std::move(id));
        }
    out["sessions"] = std::move(list);
    return 0;
}

int getSessionInfo(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = iscsiPort(model, in, ref))
        return status;
    std::string name = inputText(in, "target");
    if (findTarget(ref, name) < 0)
        return MX_ERR_ISCSI_NO_SUCH_TARGET;
    long i = findSession(ref, name, in);
    if (i < 0)
        return MX_ERR_ISCSI_NO_SUCH_SESSION;
    const json& s = listAt(section(ref), "sessions")[static_cast<size_t>(i)];
    out = json::object();
    for (const char* key : {"tsih", "isidQualifier", "connectionId", "authMethod", "headerDigest", "dataDigest",
                            "maxSendDataSegmentLength", "tcpMss", "status", "connectionStatus"})
        out[key] = modelNumber(s, key);
    // Sessions without "boot" report MX_ISCSI_BOOT_UNKNOWN rather than 0.
    out["boot"] = s.contains("boot") ? modelNumber(s, "boot") : MX_ISCSI_BOOT_UNKNOWN;
    out["isid"] = modelText(s, "isid");
    out["targetAlias"] = modelText(s, "targetAlias");
    // The name the session logged in with; sessions recorded without one (made by the
    // boot settings) show the initiator's current name.
    out["initiatorName"] = s.contains("initiatorName") ? modelText(s, "initiatorName")
                                                       : modelText(objectAt(section(ref), "initiator"), "name");
    out["source"] = portalJson(sessionEnd(s, "sourceIp", "sourcePort"));
    out["destination"] = portalJson(sessionEnd(s, "targetIp", "targetPort"));
    json negotiated = json::object();
    const json& n = objectAt(s, "negotiated");
    // Every stored negotiated key is passed through, read as a number.
    for (auto& [key, value] : n.items())
        negotiated[key] = modelNumber(n, key.c_str());
    out["negotiated"] = std::move(negotiated);
    json counters = json::object();
    const json& c = objectAt(s, "counters");
    for (const char* key : {"commandPdus", "responsePdus", "txDataOctets", "rxDataOctets", "digestErrors",
                            "connectionTimeoutErrors"})
        counters[key] = modelNumber(c, key);
    out["counters"] = std::move(counters);
    return 0;
}

// A reboot ends every session; the boot target's session is made again by the adapter's
// boot code (the same identity, counters from zero).
void rebootSessions(ModelEdit& model)
{
    for (size_t a = 0; a < model.adapterCount(); ++a) {
        const json& ports = arrayAt(model.adapter(a), "ports");
        for (size_t p = 0; p < ports.size(); ++p) {
            auto it = ports[p].find("iscsi");
            // Ports without a sessions array are skipped without creating one, so the reboot
            // writes nothing to them.
            if (it == ports[p].end() || !it->is_object() || !it->contains("sessions") || !(*it)["sessions"].is_array())
                continue;
            json& sessions = model.adapterMutable(a)["ports"][p]["iscsi"]["sessions"];
            json kept = json::array();
            for (json& s : sessions)
                if (s.is_object() && modelFlag(s, "boot")) {
                    s["counters"] = json::object();
                    s["status"] = MX_ISCSI_SESSION_OPEN;
                    kept.push_back(std::move(s));
                }
            sessions = std::move(kept);
        }
    }
}

}  // namespace mx::iscsi
