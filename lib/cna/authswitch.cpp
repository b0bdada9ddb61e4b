// The fabric switch a port is attached to, as `mxhost switch` sets it: what happens on
// the switch is outside the program, so it is no library call and the agent does not
// serve it.
#include "lib/cna/auth.h"

#include "lib/core/address.h"
#include "lib/core/attrs.h"
#include "lib/core/model.h"
#include "lib/core/secrets.h"

#include <cstdio>
#include <istream>
#include <ostream>

namespace mx::cna {

// Printed after "usage:" whenever the arguments fit no subcommand, and also for a bad secret side
// or answer. The hashes and dhgroups errors print their own messages instead.
const char kSwitchUsage[] =
    "       mxhost switch DIR WWPN attach|detach|show\n"
    "       mxhost switch DIR WWPN secret port|switch [hex]   (secret read from standard input;\n"
    "                                                          an empty line removes it)\n"
    "       mxhost switch DIR WWPN hashes md5,sha1\n"
    "       mxhost switch DIR WWPN dhgroups null,1024,1280,1536,2048\n"
    "       mxhost switch DIR WWPN answer accept|reject|busy|timeout|transaction-timeout|fail\n";

namespace {

// Splits at every comma and keeps empty words: "md5,,sha1" gives "md5", "", "sha1", and an empty
// string gives one empty word. So an empty value never passes wordsFrom.
std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> words;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        words.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return words;
        start = comma + 1;
    }
}

// Keeps the words in the order given, duplicates included, so "sha1,md5,sha1" is stored as
// written. It stops with false at the first word not in allowed, and an empty word is never in
// allowed.
bool wordsFrom(const std::string& list, std::initializer_list<const char*> allowed, json& out)
{
    out = json::array();
    for (const std::string& w : split(list)) {
        bool known = false;
        for (const char* a : allowed)
            known = known || w == a;
        if (!known)
            return false;
        out.push_back(w);
    }
    return !out.empty();
}

// Returns the port's authSwitch object, creating it or replacing a non-object value. Because of
// this, attach, secret, hashes, dhgroups and answer all leave the switch attached.
json& switchOf(json& port)
{
    json& sw = port["authSwitch"];
    if (!sw.is_object())
        sw = json::object();
    return sw;
}

// Reads one line as the secret and stores it under the port-side name (own false) or the
// switch-side name (own true). Hex input is stored with kind 2 and text with kind 1. An empty
// line, or no line at all, erases that secret instead. It returns 2 for bad hex and 1 when the
// store cannot be written.
int setSecret(const MX_WWN& address, bool own, bool hex, std::istream& in, std::ostream& err)
{
    std::string text;
    std::getline(in, text);
    std::vector<uint8_t> bytes;
    if (hex) {
        // An empty line skips the hex check so that it reaches the erase below. An odd length such
        // as "abc" is rejected before hexBytes runs.
        if (!text.empty() && (text.size() % 2 != 0 || !hexBytes(text, bytes))) {
            err << "mxhost: the secret is not hex digits in pairs\n";
            explicit_bzero(text.data(), text.size());
            return 2;
        }
    } else {
        bytes.assign(text.begin(), text.end());
    }
    // The line is wiped as soon as bytes holds the secret, and bytes is wiped after the store
    // update whatever its status.
    explicit_bzero(text.data(), text.size());
    int status = secrets::update([&](secrets::Store& store) {
        std::string name = switchSecretName(address, own);
        if (bytes.empty())
            store.erase(kSwitchSecrets, name);
        else
            store.set(kSwitchSecrets, name, hex ? 2 : 1, bytes.data(), bytes.size());
        return 0;
    });
    secrets::wipeBytes(bytes.data(), bytes.size());
    if (status != 0) {
        err << "mxhost: cannot write the secret store " << secrets::storeFile() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

// args[0] is the port address, args[1] the subcommand and args[2] its value. Every subcommand
// except show edits the port's entry and saves the model at the end. Status 2 means bad arguments,
// and 1 means a missing port or a failure to read or write the store or model.
int switchCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& err)
{
    if (args.size() < 2) {
        err << "usage:\n" << kSwitchUsage;
        return 2;
    }
    MX_WWN address{};
    if (!parseAddrText(args[0], address)) {
        err << "mxhost: not a port address: " << args[0] << "\n";
        return 2;
    }
    const std::string& what = args[1];
    // A missing value becomes empty, which no wordsFrom list and no secret side accepts, so
    // "hashes" alone fails with its error.
    std::string value = args.size() > 2 ? args[2] : std::string();
    ModelEdit model;
    PortEdit port = model.findPortMutable(address);
    if (!port) {
        err << "mxhost: no port " << args[0] << "\n";
        return 1;
    }
    json& p = *port.port;
    // Prints the switch settings and whether each secret is set, never the secret bytes. It
    // returns before model.save, so nothing is written.
    if (what == "show") {
        auto sw = p.find("authSwitch");
        if (sw == p.end()) {
            err << "no switch attached\n";
            return 1;
        }
        secrets::Store store;
        if (store.load() != 0) {
            err << "mxhost: cannot read the secret store " << secrets::storeFile() << "\n";
            return 1;
        }
        // Works on a copy so the two status keys stay out of the port entry.
        json shown = *sw;
        shown["portSecret"] = store.has(kSwitchSecrets, switchSecretName(address, false)) ? "set" : "none";
        shown["switchSecret"] = store.has(kSwitchSecrets, switchSecretName(address, true)) ? "set" : "none";
        std::fputs((shown.dump(2) + "\n").c_str(), stdout);
        return 0;
    }
    if (what == "secret") {
        // Accepts exactly "secret port" or "secret switch", optionally followed by "hex"; four
        // arguments then select hex decoding.
        if ((value != "port" && value != "switch") || args.size() > 4 || (args.size() == 4 && args[3] != "hex")) {
            err << "usage:\n" << kSwitchUsage;
            return 2;
        }
        if (int status = setSecret(address, value == "switch", args.size() == 4, in, err))
            return status;
        // The secret store is written first, and attaching here gives the port an authSwitch entry
        // so that show can report the secret.
        switchOf(p);
    } else if (what == "attach") {
        switchOf(p);
    } else if (what == "detach") {
        // Removes the settings and then both secrets, so a later attach starts with no secrets.
        p.erase("authSwitch");
        int status = secrets::update([&](secrets::Store& store) {
            store.erase(kSwitchSecrets, switchSecretName(address, false));
            store.erase(kSwitchSecrets, switchSecretName(address, true));
            return 0;
        });
        if (status != 0) {
            err << "mxhost: cannot write the secret store " << secrets::storeFile() << "\n";
            return 1;
        }
    } else if (what == "hashes") {
        json words;
        if (!wordsFrom(value, {"md5", "sha1"}, words)) {
            err << "mxhost: hashes are md5 and sha1, separated by commas\n";
            return 2;
        }
        switchOf(p)["hashes"] = words;
    } else if (what == "dhgroups") {
        json words;
        if (!wordsFrom(value, {"null", "1024", "1280", "1536", "2048"}, words)) {
            err << "mxhost: DH groups are null, 1024, 1280, 1536 and 2048, separated by commas\n";
            return 2;
        }
        switchOf(p)["dhGroups"] = words;
    } else if (what == "answer") {
        json words;
        // "accept,reject" passes wordsFrom but fails the size check. The one word is stored as a
        // string, not a list.
        if (!wordsFrom(value, {"accept", "reject", "busy", "timeout", "transaction-timeout", "fail"}, words) ||
            words.size() != 1) {
            err << "usage:\n" << kSwitchUsage;
            return 2;
        }
        switchOf(p)["answer"] = words[0];
    } else {
        err << "usage:\n" << kSwitchUsage;
        return 2;
    }
    // Reached only by secret, attach, detach, hashes, dhgroups and answer; their model edits reach
    // disk only here.
    if (!model.save()) {
        err << "mxhost: cannot write the model\n";
        return 1;
    }
    return 0;
}

}  // namespace mx::cna
