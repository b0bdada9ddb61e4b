/*
 * Checks the shape of model documents (host facts, one adapter, the host sections, a document
 * holding sections and adapters together, the host state) before readers use them, throwing
 * ModelUnreadable at the first bad value with the file name and a dotted path such as
 * "adapters[2].ports[0].mac". A Checker holds the file name and offers one check per kind of
 * optional member; the free functions walk the nested parts (ports, targets, name sets, iSCSI
 * records, the modelled SAN), each extending the path it was given with Checker::key and
 * Checker::index before handing it down. An absent member always passes, while a present one of
 * the wrong kind fails. modelUnsigned is shared by the number checks and accepts JSON integers as
 * well as numbers written as text.
 */
#include "lib/core/validate.h"

#include "lib/core/address.h"
#include "lib/core/model.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace mx {
namespace {

// Upper bounds passed as `max`; kI64 is the largest signed 64-bit value, so such fields still fit
// an int64_t after checking.
constexpr uint64_t kU8 = 0xFF;
constexpr uint64_t kU32 = 0xFFFFFFFFu;
constexpr uint64_t kI64 = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Walks one file's document, keeping the path of the value in hand for messages.
class Checker {
public:
    // Keeps a reference to the caller's file name, so that string must outlive the Checker; each
    // public check builds its Checker from its own parameter.
    explicit Checker(const std::string& file) : file_(file) {}

    [[noreturn]] void fail(const std::string& where, const char* problem) const
    {
        // Because this throws, checking stops at the first problem; an empty path reads "top
        // level", e.g. "host.12.json: top level: not an object".
        throw ModelUnreadable(file_ + ": " + (where.empty() ? std::string("top level") : where) + ": " + problem);
    }

    static std::string key(const std::string& where, const char* name)
    {
        // E.g. ("", "hba") gives "hba" and ("adapters[0]", "name") gives "adapters[0].name", so
        // top-level members carry no leading dot.
        return where.empty() ? std::string(name) : where + "." + name;
    }
    static std::string index(const std::string& where, size_t i) { return where + "[" + std::to_string(i) + "]"; }

    // The member `name` of an object, or nullptr when absent.
    static const json* member(const json& object, const char* name)
    {
        // The library's find yields end() on a value that is not an object, so this also returns
        // nullptr there instead of throwing.
        auto it = object.find(name);
        return it != object.end() ? &*it : nullptr;
    }

    void object(const json& value, const std::string& where) const
    {
        if (!value.is_object())
            fail(where, "not an object");
    }
    void array(const json& value, const std::string& where) const
    {
        if (!value.is_array())
            fail(where, "not an array");
    }

    // Optional members of an object, each of one kind.
    void optionalText(const json& object, const char* name, const std::string& where) const
    {
        if (const json* v = member(object, name); v && !v->is_string())
            fail(key(where, name), "not text");
    }
    void optionalBool(const json& object, const char* name, const std::string& where) const
    {
        if (const json* v = member(object, name); v && !v->is_boolean())
            fail(key(where, name), "not true or false");
    }
    void optionalObject(const json& object, const char* name, const std::string& where) const
    {
        if (const json* v = member(object, name); v && !v->is_object())
            fail(key(where, name), "not an object");
    }
    void optionalArray(const json& object, const char* name, const std::string& where) const
    {
        if (const json* v = member(object, name); v && !v->is_array())
            fail(key(where, name), "not an array");
    }
    // A number the model may write as text ("0x..."), up to `max`.
    void optionalNumber(const json& object, const char* name, uint64_t max, const std::string& where) const
    {
        uint64_t n = 0;
        // Text such as "0x20" passes through modelUnsigned; only the 32-bit bound gets its own
        // message.
        if (const json* v = member(object, name); v && !modelUnsigned(*v, max, n))
            fail(key(where, name), max == kU32 ? "not a 32-bit number" : "not a number in range");
    }
    // A JSON integer within [min, max] (no text).
    void optionalInteger(const json& object, const char* name, int64_t min, int64_t max,
                         const std::string& where) const
    {
        const json* v = member(object, name);
        if (!v)
            return;
        bool ok = false;
        // A non-negative JSON integer is stored as unsigned and also counts as integer, so it is
        // tested first against max alone; a negative max then rejects every unsigned value.
        // Fractions, text and booleans leave ok false.
        if (v->is_number_unsigned())
            ok = max >= 0 && v->get<uint64_t>() <= static_cast<uint64_t>(max);
        else if (v->is_number_integer())
            ok = v->get<int64_t>() >= min && v->get<int64_t>() <= max;
        if (!ok)
            fail(key(where, name), "not an integer in range");
    }
    // A JSON number (fractions allowed) within [min, max].
    void optionalReal(const json& object, const char* name, double min, double max, const std::string& where) const
    {
        const json* v = member(object, name);
        // Integers are compared as doubles too; the negated range test also rejects any value that
        // fails both comparisons.
        if (v && (!v->is_number() || !(v->get<double>() >= min && v->get<double>() <= max)))
            fail(key(where, name), "not a number in range");
    }

private:
    const std::string& file_;
};

// An address text as the model writes it: eight bytes ("10:00:...") for a WWPN, six
// ("00-90-fa-...") for a MAC address.
void addressText(const Checker& c, const json& port, const char* name, bool mac, const std::string& where)
{
    // Absent is allowed; present must be text that parseAddrText accepts and whose group count
    // matches the kind asked for.
    const json* v = Checker::member(port, name);
    if (!v)
        return;
    MX_WWN a{};
    if (!v->is_string() || !parseAddrText(v->get_ref<const std::string&>(), a))
        c.fail(Checker::key(where, name), "not an address");
    // Counts separators of either kind, so groups = separators + 1: "00-90-fa-d4-50-02" has 5 and
    // makes 6 (a MAC address), "10:00:00:90:fa:c7:11:20" has 7 and makes 8. With mac false, any
    // count other than 6 passes.
    size_t bytes = 0;
    for (char ch : v->get_ref<const std::string&>())
        if (ch == ':' || ch == '-')
            ++bytes;
    if (mac != (bytes + 1 == 6))
        c.fail(Checker::key(where, name), mac ? "not a MAC address" : "not a port name");
}

void driverParam(const Checker& c, const json& p, const std::string& where)
{
    c.object(p, where);
    // The name is the only required member: missing, non-text or empty all fail.
    const json* name = Checker::member(p, "name");
    if (!name || !name->is_string() || name->get_ref<const std::string&>().empty())
        c.fail(Checker::key(where, "name"), "not a name");
    // Each bound and value may be a JSON integer or text, and must fit 32 bits.
    for (const char* field : {"low", "high", "default", "current", "permanent", "exp", "activation"})
        c.optionalNumber(p, field, kU32, where);
}

void driverParamList(const Checker& c, const json& list, const std::string& where)
{
    c.array(list, where);
    for (size_t i = 0; i < list.size(); ++i)
        driverParam(c, list[i], Checker::index(where, i));
}

// A target the port reaches, with its LUNs: the texts that readers take as they stand.
void target(const Checker& c, const json& t, const std::string& where)
{
    c.object(t, where);
    // Only the kinds are checked here; the contents of these texts are left to readers.
    for (const char* field : {"wwpn", "wwnn", "osDeviceName", "lunAttributes"})
        c.optionalText(t, field, where);
    // Run before the loop so that `luns`, if present, is known to be an array when it is indexed.
    c.optionalArray(t, "luns", where);
    if (const json* luns = Checker::member(t, "luns"))
        for (size_t i = 0; i < luns->size(); ++i) {
            std::string at = Checker::index(Checker::key(where, "luns"), i);
            c.object((*luns)[i], at);
            c.optionalText((*luns)[i], "osDeviceName", at);
        }
}

// The port's name sets (factory, non-volatile, volatile, configured): each names a port
// and a node.
void nameSets(const Checker& c, const json& p, const std::string& where)
{
    const json* wwns = Checker::member(p, "wwns");
    if (!wwns)
        return;
    std::string at = Checker::key(where, "wwns");
    // A wwns member that is not an object fails, unlike a set inside it, which is skipped.
    c.object(*wwns, at);
    for (const char* name : {"factory", "nonVolatile", "volatile", "configured"}) {
        const json* set = Checker::member(*wwns, name);
        if (!set || !set->is_object())
            continue;  // readers take a set that is not an object as absent
        std::string setAt = Checker::key(at, name);
        c.optionalText(*set, "wwpn", setAt);
        c.optionalText(*set, "wwnn", setAt);
    }
}

// What the adapter's and the port's own sections share.
void sections(const Checker& c, const json& owner, const std::string& where)
{
    // Runs before the lookups below, so "traffic" and "driver" are known to be objects when their
    // members are read.
    for (const char* section : {"hba", "port", "statistics", "traffic", "features", "driver", "scsiTargetStatistics"})
        c.optionalObject(owner, section, where);
    if (const json* traffic = Checker::member(owner, "traffic")) {
        std::string at = Checker::key(where, "traffic");
        for (auto& [name, rate] : traffic->items()) {
            uint64_t n = 0;
            // Any JSON number (integers included) must lie in [0, 1e15]; other values go to
            // modelUnsigned, so text such as "0x10" passes up to the int64 bound and a boolean
            // fails.
            bool ok = rate.is_number() ? rate.get<double>() >= 0 && rate.get<double>() <= 1e15
                                       : modelUnsigned(rate, kI64, n);
            if (!ok)
                c.fail(Checker::key(at, name.c_str()), "not a rate");
        }
    }
    if (const json* driver = Checker::member(owner, "driver"))
        c.optionalNumber(*driver, "type", kU32, Checker::key(where, "driver"));
    c.optionalArray(owner, "targets", where);
    if (const json* list = Checker::member(owner, "targets"))
        for (size_t i = 0; i < list->size(); ++i)
            target(c, (*list)[i], Checker::index(Checker::key(where, "targets"), i));
    // No separate array check here: driverParamList begins with one.
    if (const json* params = Checker::member(owner, "driverParams"))
        driverParamList(c, *params, Checker::key(where, "driverParams"));
}

// Each element of an optional array member is an object, checked by `element`.
template <class Element>
void objects(const Checker& c, const json& owner, const char* name, const std::string& where, Element element)
{
    // Checked first so the loop below only ever indexes an array; each element must then be an
    // object before `element` sees it.
    c.optionalArray(owner, name, where);
    const json* list = Checker::member(owner, name);
    if (!list)
        return;
    for (size_t i = 0; i < list->size(); ++i) {
        std::string at = Checker::index(Checker::key(where, name), i);
        c.object((*list)[i], at);
        element((*list)[i], at);
    }
}

// An address with a TCP port (a portal, a session's ends).
void portalFields(const Checker& c, const json& o, const std::string& where)
{
    c.optionalText(o, "ip", where);
    // A TCP port number, 0 to 65535, as an integer or text.
    c.optionalNumber(o, "port", 0xFFFF, where);
}

// Login options and CHAP names of an iSCSI record.
void loginAuth(const Checker& c, const json& o, const std::string& where)
{
    c.optionalObject(o, "login", where);
    if (const json* login = Checker::member(o, "login"))
        for (const char* key : {"initialR2T", "immediateData", "headerDigest", "dataDigest"})
            c.optionalNumber(*login, key, 1, Checker::key(where, "login"));
    c.optionalObject(o, "auth", where);
    if (const json* auth = Checker::member(o, "auth")) {
        std::string at = Checker::key(where, "auth");
        // The method is 0, 1 or 2.
        c.optionalNumber(*auth, "method", 2, at);
        c.optionalText(*auth, "targetChapName", at);
        c.optionalText(*auth, "initiatorChapName", at);
    }
}

// The iSCSI initiator of a port: its portals, targets and sessions.
void iscsiSection(const Checker& c, const json& p, const std::string& where)
{
    const json* s = Checker::member(p, "iscsi");
    if (!s)
        return;
    std::string at = Checker::key(where, "iscsi");
    c.object(*s, at);
    c.optionalText(*s, "bootTarget", at);
    c.optionalObject(*s, "initiator", at);
    if (const json* initiator = Checker::member(*s, "initiator")) {
        std::string in = Checker::key(at, "initiator");
        c.optionalText(*initiator, "name", in);
        c.optionalText(*initiator, "alias", in);
        loginAuth(c, *initiator, in);
        c.optionalObject(*initiator, "defaults", in);
        if (const json* d = Checker::member(*initiator, "defaults"))
            for (auto& [key, value] : d->items()) {
                uint64_t n = 0;
                if (!modelUnsigned(value, kU32, n))
                    c.fail(Checker::key(Checker::key(in, "defaults"), key.c_str()), "not a 32-bit number");
            }
    }
    objects(c, *s, "portals", at, [&](const json& portal, const std::string& w) {
        portalFields(c, portal, w);
        loginAuth(c, portal, w);
    });
    objects(c, *s, "targets", at, [&](const json& t, const std::string& w) {
        for (const char* key : {"name", "alias", "foundBy"})
            c.optionalText(t, key, w);
        c.optionalNumber(t, "eto", kU32, w);
        c.optionalNumber(t, "etoValid", 1, w);
        c.optionalNumber(t, "boot", 1, w);
        objects(c, t, "portals", w, [&](const json& portal, const std::string& pw) {
            portalFields(c, portal, pw);
            c.optionalNumber(portal, "groupTag", 0xFFFF, pw);
        });
        loginAuth(c, t, w);
    });
    objects(c, *s, "sessions", at, [&](const json& session, const std::string& w) {
        for (const char* key : {"targetName", "isid", "targetAlias", "targetIp", "sourceIp", "initiatorName"})
            c.optionalText(session, key, w);
        c.optionalNumber(session, "tsih", 0xFFFF, w);
        c.optionalNumber(session, "targetPort", 0xFFFF, w);
        c.optionalNumber(session, "sourcePort", 0xFFFF, w);
        // A boolean stands as it is; any other value must be the number 0 or 1, the only other
        // form accepted.
        if (const json* boot = Checker::member(session, "boot"); boot && !boot->is_boolean())
            c.optionalNumber(session, "boot", 1, w);  // true or false, or 0 or 1
        for (const char* key : {"isidQualifier", "connectionId", "authMethod", "headerDigest", "dataDigest",
                                "maxSendDataSegmentLength", "tcpMss", "status", "connectionStatus"})
            c.optionalNumber(session, key, kU32, w);
        c.optionalBool(session, "modelled", w);
        // Both objects hold only 32-bit counts, under any member names.
        for (const char* numbers : {"negotiated", "counters"}) {
            c.optionalObject(session, numbers, w);
            if (const json* n = Checker::member(session, numbers))
                for (auto& [key, value] : n->items()) {
                    uint64_t v = 0;
                    if (!modelUnsigned(value, kU32, v))
                        c.fail(Checker::key(Checker::key(w, numbers), key.c_str()), "not a 32-bit number");
                }
        }
    });
}

// The modelled SAN of an iSCSI port's network: portals, their targets and LUNs.
void sanSection(const Checker& c, const json& p, const std::string& where)
{
    const json* lan = Checker::member(p, "lan");
    // A lan that is absent or not an object leaves the SAN unchecked rather than failing.
    if (!lan || !lan->is_object())
        return;
    objects(c, *lan, "san", Checker::key(where, "lan"), [&](const json& portal, const std::string& w) {
        portalFields(c, portal, w);
        c.optionalBool(portal, "answers", w);
        c.optionalBool(portal, "digests", w);
        objects(c, portal, "targets", w, [&](const json& t, const std::string& tw) {
            for (const char* key : {"name", "alias", "chapName", "mutualName"})
                c.optionalText(t, key, tw);
            c.optionalNumber(t, "groupTag", 0xFFFF, tw);
            c.optionalNumber(t, "chap", 1, tw);
            c.optionalNumber(t, "nextTsih", 0xFFFF, tw);
            c.optionalObject(t, "limits", tw);
            objects(c, t, "luns", tw, [&](const json& l, const std::string& lw) {
                for (const char* key : {"vendor", "model", "serial"})
                    c.optionalText(l, key, lw);
                c.optionalNumber(l, "lun", kU32, lw);
                // Bounded by 0x1F, i.e. 0 to 31.
                c.optionalNumber(l, "type", 0x1F, lw);
                c.optionalNumber(l, "blocks", kI64, lw);
                c.optionalNumber(l, "blockSize", kU32, lw);
            });
        });
    });
}

void port(const Checker& c, const json& p, const std::string& where)
{
    c.object(p, where);
    // optionalNumber would also take text, so the next check narrows instance to a JSON integer;
    // together they require an integer from 0 to 2^32-1, and a negative one fails in
    // modelUnsigned.
    c.optionalNumber(p, "instance", kU32, where);
    const json* instance = Checker::member(p, "instance");
    if (instance && !instance->is_number_integer())
        c.fail(Checker::key(where, "instance"), "not a 32-bit number");
    addressText(c, p, "wwpn", false, where);
    addressText(c, p, "mac", true, where);
    // Integer only (no text), 0 to 255.
    c.optionalInteger(p, "logicalHba", 0, static_cast<int64_t>(kU8), where);
    c.optionalBool(p, "hidden", where);
    c.optionalBool(p, "discoveryAttributes", where);
    // Milliseconds as a JSON integer, from 0 up to the int64 maximum.
    c.optionalInteger(p, "trafficSinceMs", 0, static_cast<int64_t>(kI64), where);
    nameSets(c, p, where);
    sections(c, p, where);
    iscsiSection(c, p, where);
    sanSection(c, p, where);
}

}  // namespace

// Writes `number` only on success, so a caller's value is untouched on failure; a result above
// `max` fails.
bool modelUnsigned(const json& value, uint64_t max, uint64_t& number)
{
    uint64_t n = 0;
    if (value.is_number_unsigned()) {
        n = value.get<uint64_t>();
    } else if (value.is_number_integer()) {
        // A negative JSON integer fails instead of wrapping to a huge unsigned value.
        if (value.get<int64_t>() < 0)
            return false;
        n = static_cast<uint64_t>(value.get<int64_t>());
    } else if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        // strtoull would skip a leading space and accept a sign (negating "-1" into a huge value),
        // and would read "" as 0 with nothing left over, so these are refused first.
        if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ')
            return false;
        char* end = nullptr;
        errno = 0;
        // Base 0 takes the prefix as radix: "31" and "0x1F" both give 31, while "010" gives 8.
        // ERANGE on overflow sets errno, and any trailing character leaves end short of the
        // terminator; both fail.
        unsigned long long v = std::strtoull(s.c_str(), &end, 0);
        if (errno != 0 || !end || *end != '\0')
            return false;
        n = v;
    } else {
        return false;
    }
    if (n > max)
        return false;
    number = n;
    return true;
}

// Host facts, one object: each part is checked only when present, with paths starting at the top
// level ("" for top-level members).
void checkFacts(const json& facts, const std::string& file)
{
    Checker c(file);
    c.object(facts, "");
    c.optionalText(facts, "hostName", "");
    c.optionalText(facts, "operatingSystem", "");
    c.optionalBool(facts, "virtualMachine", "");
    c.optionalBool(facts, "cimHost", "");
    // Milliseconds from 0 to 3,600,000.
    c.optionalInteger(facts, "lockWaitMs", 0, 3600000, "");
    if (const json* secure = Checker::member(facts, "secureManagement")) {
        c.object(*secure, "secureManagement");
        c.optionalBool(*secure, "enabled", "secureManagement");
        c.optionalArray(*secure, "users", "secureManagement");
        if (const json* users = Checker::member(*secure, "users"))
            for (size_t i = 0; i < users->size(); ++i) {
                // The path is written out in full, since the walk never goes deeper than one level
                // here.
                std::string at = Checker::index("secureManagement.users", i);
                const json& u = (*users)[i];
                c.object(u, at);
                c.optionalText(u, "name", at);
                c.optionalText(u, "passwordHash", at);
                c.optionalInteger(u, "group", 0, static_cast<int64_t>(kU32), at);
            }
    }
    if (const json* server = Checker::member(facts, "server")) {
        c.object(*server, "server");
        c.optionalNumber(*server, "driverCapabilities", kU32, "server");
    }
    c.optionalArray(facts, "adapterTypes", "");
    if (const json* types = Checker::member(facts, "adapterTypes"))
        for (size_t i = 0; i < types->size(); ++i) {
            std::string at = Checker::index("adapterTypes", i);
            c.object((*types)[i], at);
            c.optionalNumber((*types)[i], "type", kU32, at);
            c.optionalText((*types)[i], "name", at);
        }
    if (const json* clock = Checker::member(facts, "clock")) {
        c.object(*clock, "clock");
        c.optionalInteger(*clock, "fixedMs", 0, static_cast<int64_t>(kI64), "clock");
        // A real number, so fractional scales such as 0.5 pass, from 0 to 1e6.
        c.optionalReal(*clock, "scale", 0, 1e6, "clock");
    }
    if (const json* agent = Checker::member(facts, "agent")) {
        c.object(*agent, "agent");
        c.optionalInteger(*agent, "latencyMs", 0, static_cast<int64_t>(kI64), "agent");
    }
    c.optionalArray(facts, "failures", "");
    if (const json* failures = Checker::member(facts, "failures"))
        for (size_t i = 0; i < failures->size(); ++i) {
            std::string at = Checker::index("failures", i);
            const json& f = (*failures)[i];
            c.object(f, at);
            const json* call = Checker::member(f, "call");
            // Every failure entry must name its call as text; the other members are optional.
            if (!call || !call->is_string())
                c.fail(Checker::key(at, "call"), "not a call name");
            // Status and count may be any 32-bit signed integer, negatives included.
            c.optionalInteger(f, "status", INT32_MIN, INT32_MAX, at);
            c.optionalInteger(f, "count", INT32_MIN, INT32_MAX, at);
            if (const json* a = Checker::member(f, "adapter")) {
                MX_WWN address{};
                // Any address parseAddrText accepts, with no check on the number of groups as
                // addressText does.
                if (!a->is_string() || !parseAddrText(a->get_ref<const std::string&>(), address))
                    c.fail(Checker::key(at, "adapter"), "not an address");
            }
        }
}

// `where` is the adapter's path chosen by the caller, e.g. "adapters[2]" from checkAdapterModel,
// or "" when the adapter is its file's whole document.
void checkAdapter(const json& adapter, const std::string& file, const std::string& where)
{
    Checker c(file);
    c.object(adapter, where);
    c.optionalText(adapter, "name", where);
    sections(c, adapter, where);
    c.optionalArray(adapter, "ports", where);
    if (const json* ports = Checker::member(adapter, "ports"))
        for (size_t i = 0; i < ports->size(); ++i)
            port(c, (*ports)[i], Checker::index(Checker::key(where, "ports"), i));
}

void checkHostSections(const json& doc, const std::string& file)
{
    Checker c(file);
    c.object(doc, "");
    // Maps each driver name to its own parameter list, so a bad entry reads e.g.
    // "globalDriverParams.<driver>[0].name".
    if (const json* global = Checker::member(doc, "globalDriverParams")) {
        c.object(*global, "globalDriverParams");
        for (auto& [driver, list] : global->items())
            driverParamList(c, list, Checker::key("globalDriverParams", driver.c_str()));
    }
    if (const json* dead = Checker::member(doc, "deadNicPorts")) {
        c.array(*dead, "deadNicPorts");
        for (size_t i = 0; i < dead->size(); ++i) {
            std::string at = Checker::index("deadNicPorts", i);
            const json& p = (*dead)[i];
            c.object(p, at);
            // An empty MAC address is allowed: the port is listed with zeros.
            if (const json* mac = Checker::member(p, "mac"); mac && !(mac->is_string() && mac->get_ref<const std::string&>().empty()))
                addressText(c, p, "mac", true, at);
            c.optionalText(p, "serialNumber", at);
            c.optionalText(p, "model", at);
        }
    }
    // Any 32-bit signed integer, as a JSON integer only.
    c.optionalInteger(doc, "deadNicPortsStatus", INT32_MIN, INT32_MAX, "");
}

void checkAdapterModel(const json& doc, const std::string& file)
{
    Checker c(file);
    // Checked before the host sections so a top level that is not an object fails here, and the
    // adapters array is read only from an object.
    c.object(doc, "");
    checkHostSections(doc, file);
    c.optionalArray(doc, "adapters", "");
    if (const json* adapters = Checker::member(doc, "adapters"))
        for (size_t i = 0; i < adapters->size(); ++i)
            checkAdapter((*adapters)[i], file, Checker::index("adapters", i));
}

void checkHostState(const json& state, const std::string& file)
{
    Checker c(file);
    c.object(state, "");
    // Milliseconds from 0 to the int64 maximum; every other member of the state is left unchecked.
    c.optionalInteger(state, "bootTimeMs", 0, static_cast<int64_t>(kI64), "");
}

}  // namespace mx
