// DH-CHAP authentication in the host model (adapters.json), per port:
//
//   "dhchap": {"configs": [{
//       "destination": "ff:ff:ff:ff:ff:ff:ff:ff",     the fabric switch
//       "mode": "enabled",                            disabled, enabled, passive
//       "timeout": 45,                                seconds
//       "biDirectional": false,
//       "protocol": 1, "protocolOptions": 0,          kept as the configuration gives them
//       "hashPriority": ["md5", "sha1"],              first to last
//       "dhPriority": ["2048", "1536", "1280", "1024", "null"],
//       "reauthInterval": 0,                          minutes; 0: no re-authentication
//       "state": {"state": "authenticated",           not-authenticated, in-progress,
//                                                     authenticated, failed
//                 "failureReason": "authentication-rejected",   with "failed": general,
//                     els-command-timeout, els-transaction-timeout, els-reject,
//                     els-busy, authentication-rejected
//                 "hash": "md5", "dhGroup": "2048",
//                 "directions": ["switch", "port"],   who has authenticated whom: the switch
//                                                     the port, the port the switch
//                 "atMs": 1700000000000}          when it was reached (the model's clock)
//   }]}
//   "authSwitch": {                                   the fabric switch the port is attached to
//       "hashes": ["md5", "sha1"],                    what it supports (absent: all)
//       "dhGroups": ["null", "1024", "1280", "1536", "2048"],
//       "answer": "accept"}                           accept, reject, busy, timeout,
//                                                     transaction-timeout, fail
//
// Passwords are in the secret store (lib/core/secrets.h), never in the model: namespace
// "dhchap", name "<port>/<destination>/local" or ".../remote", kind = the password type
// (1 ASCII, 2 hex). The switch's secrets are in namespace "fabric": "<port>/port" (the
// secret the switch expects from the port, i.e. the port's local password) and
// "<port>/switch" (its own, which the port checks against its remote password when
// authentication is bi-directional). `mxhost switch` sets what the switch has.
//
// A port takes part only when its driver reports DH-CHAP support (adapter attribute
// 550, byte 6 bit 0x04; else MX_ERR_AUTH_DRIVER) and, for configuring and
// authenticating, when the driver parameter enable-auth is set (else
// MX_ERR_AUTH_NOT_ENABLED).
#include "lib/cna/auth.h"

#include "lib/core/address.h"
#include "lib/core/attrs.h"
#include "lib/core/clock.h"
#include "lib/core/secrets.h"
#include "mgmt/mx_cna.h"

#include <strings.h>

#include <cstring>
#include <optional>

namespace mx::cna {
namespace {

const char* const kModes[] = {"disabled", "enabled", "passive"};                        // 1..3
const char* const kHashes[] = {"md5", "sha1"};                                          // 1..2
const char* const kDhGroups[] = {"null", "1024", "1280", "1536", "2048"};               // priority 1..5
const char* const kStates[] = {"not-authenticated", "in-progress", "authenticated", "failed"};  // 1..4
const char* const kReasons[] = {"general", "els-command-timeout", "els-transaction-timeout",
                                "els-reject", "els-busy", "authentication-rejected"};  // 1..6

template <size_t N>
uint32_t codeOf(const char* const (&words)[N], const json& value)
{
    if (value.is_string())
        for (size_t i = 0; i < N; ++i)
            if (value.get_ref<const std::string&>() == words[i])
                return static_cast<uint32_t>(i + 1);
    return 0;
}

template <size_t N>
const char* wordOf(const char* const (&words)[N], uint32_t code)
{
    return code >= 1 && code <= N ? words[code - 1] : nullptr;
}

const MX_WWN kSwitch = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};

bool isSwitch(const MX_WWN& destination) { return std::memcmp(destination.wwn, kSwitch.wwn, 8) == 0; }

MX_WWN inputDestination(const json& in)
{
    MX_WWN d{};
    if (!parseAddrText(inputText(in, "destination"), d))
        throw BadInput("destination is not an address");
    return d;
}

// ---- what the port and its driver allow ------------------------------------------------

bool driverSupportsDhchap(const PortRef& ref)
{
    json hba = mergedSection(ref, "hba");
    auto it = hba.find("driverFeatures");
    std::vector<uint8_t> bytes;
    return it != hba.end() && it->is_string() && hexBytes(it->get<std::string>(), bytes) &&
           bytes.size() > MX_DRIVER_FEATURE_DHCHAP_BYTE && (bytes[MX_DRIVER_FEATURE_DHCHAP_BYTE] & MX_DRIVER_FEATURE_DHCHAP_BIT);
}

// The driver parameter enable-auth of the port (its own list, else its adapter's).
bool authEnabled(const PortRef& ref)
{
    const json* list = nullptr;
    if (auto it = ref.port->find("driverParams"); it != ref.port->end() && it->is_array())
        list = &*it;
    else if (auto a = ref.adapter->find("driverParams"); a != ref.adapter->end() && a->is_array())
        list = &*a;
    if (!list)
        return false;
    for (const json& p : *list) {
        if (!p.is_object() || strcasecmp(p.value("name", std::string()).c_str(), "enable-auth") != 0)
            continue;
        uint64_t current = 0;
        auto c = p.find("current");
        return c != p.end() && jsonNumber(*c, current) && current != 0;
    }
    return false;
}

bool linkUp(const PortRef& ref)
{
    json port = mergedSection(ref, "port");
    uint64_t state = 0;
    auto it = port.find("portState");
    return it != port.end() && jsonNumber(*it, state) && (state == 2 || state == 20);
}

const json* authSwitch(const json& port)
{
    auto it = port.find("authSwitch");
    return it != port.end() && it->is_object() ? &*it : nullptr;
}

// The port named by the input, if its driver supports DH-CHAP.
int supportedPort(const Model& model, const json& in, PortRef& ref)
{
    ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    return driverSupportsDhchap(ref) ? 0 : MX_ERR_AUTH_DRIVER;
}

// ---- configurations ---------------------------------------------------------------------

const json& configsOf(const json& port)
{
    auto d = port.find("dhchap");
    if (d == port.end() || !d->is_object())
        return arrayAt(json::object(), "configs");
    return arrayAt(*d, "configs");
}

std::optional<size_t> findConfig(const json& port, const MX_WWN& destination)
{
    const json& configs = configsOf(port);
    for (size_t i = 0; i < configs.size(); ++i) {
        MX_WWN d{};
        if (configs[i].is_object() && parseAddrText(configs[i].value("destination", std::string()), d) &&
            std::memcmp(d.wwn, destination.wwn, 8) == 0)
            return i;
    }
    return std::nullopt;
}

json& configsMutable(json& port)
{
    json& d = port["dhchap"];
    if (!d.is_object())
        d = json::object();
    json& configs = d["configs"];
    if (!configs.is_array())
        configs = json::array();
    return configs;
}

uint64_t numberIn(const json& object, const char* key, uint64_t fallback = 0)
{
    uint64_t v = fallback;
    if (auto it = object.find(key); it != object.end())
        jsonNumber(*it, v);
    return v;
}

// A list of codes as the record has it (ended by 0, `room` long) from the model's words.
template <size_t N>
json codesOf(const char* const (&words)[N], const json& list, size_t room)
{
    json codes = json::array();
    for (const json& w : arrayOrEmpty(list))
        if (uint32_t c = codeOf(words, w); c && codes.size() < room)
            codes.push_back(c);
    while (codes.size() < room)
        codes.push_back(0);
    return codes;
}

json configOut(const json& c)
{
    return json{{"destination", c.value("destination", std::string())},
                {"timeout", numberIn(c, "timeout", 45)},
                {"mode", codeOf(kModes, c.value("mode", json("disabled")))},
                {"flags", c.value("biDirectional", false) ? MX_AUTH_BIDIRECTIONAL : 0u},
                {"protocol", numberIn(c, "protocol", 1)},
                {"protocolOptions", numberIn(c, "protocolOptions", 0)},
                {"hashPriority", codesOf(kHashes, c.value("hashPriority", json()), MX_AUTH_HASHES)},
                {"dhPriority", codesOf(kDhGroups, c.value("dhPriority", json()), MX_AUTH_DH_GROUPS)},
                {"reauthInterval", numberIn(c, "reauthInterval", 0)}};
}

// The model's words from a record's list of codes (ended by 0); false for a code that
// names nothing, or an empty list.
template <size_t N>
bool wordsOf(const char* const (&words)[N], const json& codes, size_t room, json& out)
{
    if (!codes.is_array() || codes.size() > room)
        throw BadInput("priority list of the wrong shape");
    out = json::array();
    for (const json& c : codes) {
        if (!c.is_number_unsigned())
            throw BadInput("priority is not a number");
        uint32_t code = c.get<uint32_t>();
        if (code == 0)
            break;
        const char* w = wordOf(words, code);
        if (!w)
            return false;
        out.push_back(w);
    }
    return !out.empty();
}

// A configuration from the input, checked as the adapter checks it: MX_ERR_INVALID_ARG
// for a value it does not take.
int configIn(const json& in, const MX_WWN& destination, json& config)
{
    auto it = in.find("config");
    if (it == in.end() || !it->is_object())
        throw BadInput("config is not an object");
    const json& c = *it;
    uint32_t timeout = inputUint(c, "timeout");
    uint32_t mode = inputUint(c, "mode");
    uint32_t interval = inputUint(c, "reauthInterval");
    json hashes, groups;
    if (timeout < 20 || timeout > 999 || !wordOf(kModes, mode) || (interval != 0 && (interval < 10 || interval > 3600)) ||
        !wordsOf(kHashes, c.value("hashPriority", json()), MX_AUTH_HASHES, hashes) ||
        !wordsOf(kDhGroups, c.value("dhPriority", json()), MX_AUTH_DH_GROUPS, groups))
        return MX_ERR_INVALID_ARG;
    config = json{{"destination", addrText(destination)},
                  {"mode", wordOf(kModes, mode)},
                  {"timeout", timeout},
                  {"biDirectional", (inputUint(c, "flags") & MX_AUTH_BIDIRECTIONAL) != 0},
                  {"protocol", inputUint(c, "protocol") & 0xFF},
                  {"protocolOptions", inputUint(c, "protocolOptions") & 0xFF},
                  {"hashPriority", hashes},
                  {"dhPriority", groups},
                  {"reauthInterval", interval}};
    return 0;
}

// ---- passwords ----------------------------------------------------------------------------

// A password as the caller gave it, wiped when done with.
struct Password {
    uint32_t type = MX_AUTH_PW_NOT_DEFINED;
    std::vector<uint8_t> bytes;
    ~Password() { secrets::wipeBytes(bytes.data(), bytes.size()); }
    bool defined() const { return type != MX_AUTH_PW_NOT_DEFINED; }
};

void passwordIn(const json& in, const char* key, Password& pw)
{
    auto it = in.find(key);
    if (it == in.end() || !it->is_object())
        throw BadInput(std::string(key) + " is not a password");
    pw.type = inputUint(*it, "type");
    if (pw.type < MX_AUTH_PW_ASCII || pw.type > MX_AUTH_PW_NOT_DEFINED)
        throw BadInput("password type");
    if (!pw.defined())
        return;
    std::string hex = inputText(*it, "value");
    bool ok = hexBytes(hex, pw.bytes);
    explicit_bzero(hex.data(), hex.size());
    if (!ok || pw.bytes.empty() || pw.bytes.size() > MX_AUTH_PW_MAX)
        throw BadInput("password value");
}

// The current local password checks out: it is the stored one, or none is stored and
// none was given.
int checkCurrent(const secrets::Store& store, const std::string& name, const Password& current)
{
    if (store.has(kPasswordSecrets, name))
        return current.defined() && store.matches(kPasswordSecrets, name, current.bytes.data(), current.bytes.size())
                   ? 0
                   : MX_ERR_AUTH_PASSWORD;
    return current.defined() ? MX_ERR_AUTH_PASSWORD : 0;
}

// ---- the emulated switch -------------------------------------------------------------------

// Whether the switch takes a word: a list it does not give means it takes every one.
bool switchTakes(const json& sw, const char* key, const char* word)
{
    auto it = sw.find(key);
    if (it == sw.end() || !it->is_array())
        return true;
    for (const json& w : *it)
        if (w.is_string() && w.get_ref<const std::string&>() == word)
            return true;
    return false;
}

json failed(uint32_t reason)
{
    return json{{"state", wordOf(kStates, MX_AUTH_STATE_FAILED)}, {"failureReason", wordOf(kReasons, reason)}};
}

// Authenticates the port with its switch now, as the configuration says: the state
// reached. The port offers its hashes and DH groups in its order of priority; the switch
// takes the first it supports; then each side proves the secret the other expects.
json authenticate(const PortRef& ref, const json& config, const secrets::Store* store)
{
    if (config.value("mode", std::string()) == "disabled")
        return json{{"state", wordOf(kStates, MX_AUTH_STATE_NOT_AUTHENTICATED)}};
    const json* sw = authSwitch(*ref.port);
    if (!sw || !store)
        return failed(MX_AUTH_FAIL_GENERAL);
    std::string answer = sw->value("answer", std::string("accept"));
    if (answer == "timeout")
        return failed(MX_AUTH_FAIL_ELS_COMMAND_TIMEOUT);
    if (answer == "transaction-timeout")
        return failed(MX_AUTH_FAIL_ELS_TRANSACTION_TIMEOUT);
    if (answer == "reject")
        return failed(MX_AUTH_FAIL_ELS_REJECT);
    if (answer == "busy")
        return failed(MX_AUTH_FAIL_ELS_BUSY);
    if (answer != "accept")
        return failed(MX_AUTH_FAIL_GENERAL);

    std::string hash, group;
    for (const json& h : arrayAt(config, "hashPriority"))
        if (h.is_string() && hash.empty() && switchTakes(*sw, "hashes", h.get_ref<const std::string&>().c_str()))
            hash = h.get<std::string>();
    for (const json& g : arrayAt(config, "dhPriority"))
        if (g.is_string() && group.empty() && switchTakes(*sw, "dhGroups", g.get_ref<const std::string&>().c_str()))
            group = g.get<std::string>();
    if (hash.empty() || group.empty())
        return failed(MX_AUTH_FAIL_ELS_REJECT);  // nothing in common: the switch rejects the negotiation

    MX_WWN local = portAddress(*ref.port);
    MX_WWN destination{};
    parseAddrText(config.value("destination", std::string()), destination);
    if (!store->same(kPasswordSecrets, passwordName(local, destination, false), kSwitchSecrets,
                     switchSecretName(local, false)))
        return failed(MX_AUTH_FAIL_REJECTED);
    bool bidirectional = config.value("biDirectional", false);
    if (bidirectional && !store->same(kPasswordSecrets, passwordName(local, destination, true), kSwitchSecrets,
                                      switchSecretName(local, true)))
        return failed(MX_AUTH_FAIL_REJECTED);
    return json{{"state", wordOf(kStates, MX_AUTH_STATE_AUTHENTICATED)},
                {"hash", hash},
                {"dhGroup", group},
                {"directions", bidirectional ? json{"switch", "port"} : json{"switch"}},
                {"atMs", nowMs()}};
}

json stateOut(const json& config, uint64_t now)
{
    json s = config.value("state", json::object());
    uint32_t state = codeOf(kStates, s.value("state", json()));
    if (!state)
        state = MX_AUTH_STATE_NOT_AUTHENTICATED;
    json out = {{"state", state},
                {"failureReason", codeOf(kReasons, s.value("failureReason", json()))},
                {"hash", 0u},
                {"dhGroup", 0u},
                {"direction", 0u},
                {"sinceLast", 0u},
                {"untilNext", 0}};
    if (state != MX_AUTH_STATE_AUTHENTICATED)
        return out;
    out["hash"] = codeOf(kHashes, s.value("hash", json()));
    uint32_t group = codeOf(kDhGroups, s.value("dhGroup", json()));
    out["dhGroup"] = group ? group - 1 : 0xFFu;
    uint32_t direction = 0;
    for (const json& d : arrayAt(s, "directions")) {
        if (d == "switch")
            direction |= MX_AUTH_DIR_SWITCH_AUTHENTICATED;
        else if (d == "port")
            direction |= MX_AUTH_DIR_PORT_AUTHENTICATED;
    }
    out["direction"] = direction;
    uint64_t at = numberIn(s, "atMs", 0);
    uint64_t elapsed = at && now > at ? (now - at) / 1000 : 0;
    uint64_t period = numberIn(config, "reauthInterval", 0) * 60;
    if (period) {
        // Re-authentication repeats the last outcome every period.
        elapsed %= period;
        out["untilNext"] = static_cast<int32_t>(period - elapsed);
    }
    out["sinceLast"] = static_cast<uint32_t>(elapsed > 0xFFFFFFFFu ? 0xFFFFFFFFu : elapsed);
    return out;
}

}  // namespace

std::string passwordName(const MX_WWN& local, const MX_WWN& destination, bool remote)
{
    return addrText(local) + "/" + addrText(destination) + (remote ? "/remote" : "/local");
}

std::string switchSecretName(const MX_WWN& port, bool own) { return addrText(port) + (own ? "/switch" : "/port"); }

// ---- the operations -------------------------------------------------------------------------

int getAuthenticationConfig(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = supportedPort(model, in, ref))
        return status;
    if (!authEnabled(ref))
        return MX_ERR_AUTH_NOT_ENABLED;
    auto index = findConfig(*ref.port, inputDestination(in));
    if (!index)
        return MX_ERR_AUTH_NO_CONFIG;
    out["config"] = configOut(configsOf(*ref.port)[*index]);
    return 0;
}

int setAuthenticationConfig(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = supportedPort(model, in, ref))
        return status;
    if (!authEnabled(ref))
        return MX_ERR_AUTH_NOT_ENABLED;
    MX_WWN destination = inputDestination(in);
    json config;
    if (int status = configIn(in, destination, config))
        return status;
    Password current;
    passwordIn(in, "current", current);
    secrets::Store store;
    if (int status = store.load())
        return status;
    MX_WWN local = portAddress(*ref.port);
    if (int status = checkCurrent(store, passwordName(local, destination, false), current))
        return status;
    auto index = findConfig(*ref.port, destination);
    PortEdit port = model.portMutable(ref);
    json& configs = configsMutable(*port.port);
    if (index) {
        // The state reached stays until the next authentication, unless authentication
        // is now switched off.
        json& old = configs[*index];
        if (old.contains("state") && config["mode"] != "disabled")
            config["state"] = old["state"];
        old = config;
    } else {
        configs.push_back(config);
    }
    return 0;
}

int deleteAuthenticationConfig(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = supportedPort(model, in, ref))
        return status;
    MX_WWN destination = inputDestination(in);
    auto index = findConfig(*ref.port, destination);
    if (!index)
        return MX_ERR_AUTH_NO_CONFIG;
    Password current;
    passwordIn(in, "current", current);
    MX_WWN local = portAddress(*ref.port);
    // The configuration goes with its passwords: the password check and the removal of
    // the passwords are one change of the store.
    int status = secrets::update([&](secrets::Store& store) {
        if (int s = checkCurrent(store, passwordName(local, destination, false), current))
            return s;
        store.erase(kPasswordSecrets, passwordName(local, destination, false));
        store.erase(kPasswordSecrets, passwordName(local, destination, true));
        return 0;
    });
    if (status != 0)
        return status;
    PortEdit port = model.portMutable(ref);
    configsMutable(*port.port).erase(*index);
    return 0;
}

int initiateAuthentication(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = supportedPort(model, in, ref))
        return status;
    if (!authEnabled(ref))
        return MX_ERR_AUTH_NOT_ENABLED;
    MX_WWN destination = inputDestination(in);
    auto index = findConfig(*ref.port, destination);
    if (!index)
        return MX_ERR_AUTH_NO_CONFIG;
    if (!isSwitch(destination) || !authSwitch(*ref.port))
        return MX_ERR_AUTH_NO_SWITCH;
    if (!linkUp(ref))
        return MX_ERR_AUTH_LINK_DOWN;
    secrets::Store store;
    if (int status = store.load())
        return status;
    json state = authenticate(ref, configsOf(*ref.port)[*index], &store);
    PortEdit port = model.portMutable(ref);
    configsMutable(*port.port)[*index]["state"] = state;
    return 0;
}

int getAuthenticationState(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = supportedPort(model, in, ref))
        return status;
    if (!authEnabled(ref))
        return MX_ERR_AUTH_NOT_ENABLED;
    MX_WWN destination = inputDestination(in);
    if (!isSwitch(destination))
        return MX_ERR_AUTH_NO_SWITCH;
    auto index = findConfig(*ref.port, destination);
    if (!index)
        return MX_ERR_AUTH_NO_CONFIG;
    if (!linkUp(ref))
        return MX_ERR_AUTH_LINK_DOWN;
    out["state"] = stateOut(configsOf(*ref.port)[*index], nowMs());
    return 0;
}

int getAuthConfigList(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = supportedPort(model, in, ref))
        return status;
    json list = json::array();
    for (const json& c : configsOf(*ref.port))
        if (c.is_object())
            list.push_back(c.value("destination", std::string()));
    out["destinations"] = list;
    return 0;
}

int getAuthenticationPassWord(const Model& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = supportedPort(model, in, ref))
        return status;
    MX_WWN destination = inputDestination(in);
    secrets::Store store;
    if (int status = store.load())
        return status;
    MX_WWN local = portAddress(*ref.port);
    for (bool remote : {false, true}) {
        auto kind = store.kind(kPasswordSecrets, passwordName(local, destination, remote));
        out[remote ? "remoteType" : "localType"] = kind ? *kind : MX_AUTH_PW_NOT_DEFINED;
    }
    return 0;
}

int setAuthenticationPassWord(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    if (int status = supportedPort(model, in, ref))
        return status;
    MX_WWN destination = inputDestination(in);
    if (isSwitch(destination) && !authSwitch(*ref.port))
        return MX_ERR_AUTH_NO_SWITCH;
    Password current[2], wanted[2];  // local, remote
    passwordIn(in, "localCurrent", current[0]);
    passwordIn(in, "remoteCurrent", current[1]);
    passwordIn(in, "localNew", wanted[0]);
    passwordIn(in, "remoteNew", wanted[1]);
    if (!wanted[0].defined() && !wanted[1].defined())
        return MX_ERR_INVALID_ARG;
    for (const Password& w : wanted)
        if (w.defined() && (w.bytes.size() < MX_AUTH_PW_MIN || w.bytes.size() > MX_AUTH_PW_MAX))
            return MX_ERR_INVALID_ARG;
    MX_WWN local = portAddress(*ref.port);
    return secrets::update([&](secrets::Store& store) {
        for (int side = 0; side < 2; ++side) {
            if (!wanted[side].defined())
                continue;
            std::string name = passwordName(local, destination, side == 1);
            if (!store.has(kPasswordSecrets, name)) {
                if (current[side].defined())
                    return static_cast<int>(MX_ERR_AUTH_NO_CONFIG);  // no password to check it against yet
            } else if (!current[side].defined() || !store.matches(kPasswordSecrets, name, current[side].bytes.data(),
                                                                  current[side].bytes.size())) {
                return static_cast<int>(MX_ERR_AUTH_PASSWORD);
            }
            store.set(kPasswordSecrets, name, wanted[side].type, wanted[side].bytes.data(), wanted[side].bytes.size());
        }
        if (store.same(kPasswordSecrets, passwordName(local, destination, false), kPasswordSecrets,
                       passwordName(local, destination, true)))
            return static_cast<int>(MX_ERR_AUTH_SAME_PASSWORDS);  // nothing is saved
        return 0;
    });
}

void rebootAuth(ModelEdit& model)
{
    std::optional<secrets::Store> store;
    for (size_t a = 0; a < model.adapterCount(); ++a) {
        const json& adapter = model.adapter(a);
        bool any = false;
        for (const json& port : arrayAt(adapter, "ports"))
            any = any || !configsOf(port).empty();
        if (!any)
            continue;
        if (!store) {
            store.emplace();
            if (store->load() != 0)
                store.reset();
        }
        json& changing = model.adapterMutable(a);
        json& ports = changing["ports"];
        for (size_t p = 0; p < ports.size(); ++p) {
            PortRef ref{&changing, &ports[p], a, p};
            if (configsOf(ports[p]).empty())
                continue;
            for (json& config : configsMutable(ports[p])) {
                MX_WWN destination{};
                parseAddrText(config.value("destination", std::string()), destination);
                bool takesPart = config.value("mode", std::string()) != "disabled" && isSwitch(destination) &&
                                 authSwitch(ports[p]) && linkUp(ref) && authEnabled(ref) && driverSupportsDhchap(ref);
                if (takesPart)
                    config["state"] = authenticate(ref, config, store ? &*store : nullptr);
                else
                    config.erase("state");
            }
        }
    }
}

}  // namespace mx::cna
