// The SAN report (sanreport.h).
#include "lib/info/sanreport.h"

#include "lib/core/attrs.h"
#include "lib/info/targets.h"
#include "mgmt/mx_info.h"

#include <cstdio>
#include <vector>

namespace mx::info {

using namespace mx::scsi;

// Only a space counts as a leading or trailing blank, so a tab at either end does not cause
// quoting. Empty text comes back unchanged as an empty field.
std::string csvField(const std::string& text)
{
    bool quote = !text.empty() && (text.front() == ' ' || text.back() == ' ');
    for (char c : text)
        if (c == ',' || c == '"' || c == '\n' || c == '\r')
            quote = true;
    if (!quote)
        return text;
    // Each inner quote is doubled inside the surrounding quotes: say "hi" becomes "say ""hi""",
    // and a,b becomes "a,b".
    std::string s = "\"";
    for (char c : text) {
        if (c == '"')
            s += '"';
        s += c;
    }
    return s + "\"";
}

std::string xmlEscape(const std::string& text)
{
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': s += "&amp;"; break;
        case '<': s += "&lt;"; break;
        case '>': s += "&gt;"; break;
        case '"': s += "&quot;"; break;
        case '\'': s += "&apos;"; break;
        // Tab, line feed and carriage return as character references: a parser turns them
        // into spaces in an attribute value when they stand there raw.
        case '\t': s += "&#9;"; break;
        case '\n': s += "&#10;"; break;
        case '\r': s += "&#13;"; break;
        default:
            // The cast makes bytes 0x80 and above, such as UTF-8 sequences, compare as large, so
            // they pass through unchanged, as 0x7F does; only the remaining bytes below 0x20
            // become '?'.
            if (static_cast<unsigned char>(c) < 0x20)
                s += '?';
            else
                s += c;
        }
    }
    return s;
}

namespace {

// A value of the model as text: strings as they are, numbers in decimal.
std::string textOf(const json& section, const char* key)
{
    // A missing key, a floating-point number, a boolean, null, an array or an object gives empty
    // text, which shows as a blank field; an integer 42 dumps as "42".
    auto it = section.find(key);
    if (it == section.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number_unsigned() || it->is_number_integer())
        return it->dump();
    return {};
}

// Uppercase hex padded to six digits: 0x10A00 gives "0x010A00". A value above 0xFFFFFF prints all
// its digits, and the 16-byte buffer still holds them.
std::string hex6(uint32_t fcid)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", fcid);
    return text;
}

// A missing or non-numeric functionType reads as FC, as codes 0 and 4 do; any code not listed
// gives "Unknown".
const char* functionName(const json& hba)
{
    uint64_t type = 0;
    auto it = hba.find("functionType");
    if (it == hba.end() || !jsonNumber(*it, type))
        return "FC";
    switch (type) {
    case 0: case 4: return "FC";
    case 1: return "iSCSI";
    case 2: return "FCoE";
    case 3: return "NIC";
    case 6: return "NIC+RoCE";
    default: return "Unknown";
    }
}

// A missing or unreadable portState counts as up, so such a port is listed as "Up"; otherwise only
// states 2 and 20 are up.
bool linkUp(const PortRef& ref)
{
    json attrs = mergedSection(ref, "port");
    auto it = attrs.find("portState");
    uint64_t state = 0;
    if (it == attrs.end() || !jsonNumber(*it, state))
        return true;
    return state == 2 || state == 20;
}

// One row or element of the report, as named fields in report order.
using Fields = std::vector<std::pair<const char*, std::string>>;

// Adapter, Port, Target and Lun form the report tree; each level's fields give its CSV columns and
// its XML attributes, in the same order.
struct Lun {
    Fields fields;
};
struct Target {
    Fields fields;
    std::vector<Lun> luns;
};
struct Port {
    Fields fields;
    std::vector<Target> targets;
};
struct Adapter {
    Fields fields;
    std::vector<Port> ports;
};

std::vector<Adapter> collect(const Model& model)
{
    // Every adapter is created first, in index order, so that the port walk below can append each
    // port to the entry at its adapterIndex. An adapter with no ports keeps an empty list.
    std::vector<Adapter> adapters;
    for (size_t a = 0; a < model.adapterCount(); ++a) {
        const json& adapter = model.adapter(a);
        json hba = adapter.value("hba", json::object());
        Adapter out;
        out.fields = {{"name", textOf(adapter, "name")},
                      {"model", textOf(hba, "model")},
                      {"serialNumber", textOf(hba, "serialNumber")},
                      {"firmwareVersion", textOf(hba, "firmwareVersion")}};
        adapters.push_back(std::move(out));
    }
    model.forEachPort([&](const PortRef& ref) {
        json portHba = mergedSection(ref, "hba");
        Port port;
        // A port without a wwpn is named by its mac.
        std::string address = ref.port->contains("wwpn") ? textOf(*ref.port, "wwpn") : textOf(*ref.port, "mac");
        port.fields = {{"address", address},
                       {"type", functionName(portHba)},
                       {"driverVersion", textOf(portHba, "driverVersion")},
                       {"link", linkUp(ref) ? "Up" : "Down"}};
        // Ports without an FC side get no targets, so the tree ends at the port.
        if (hasFcSide(ref)) {
            for (const json& t : targetsOf(*ref.port)) {
                Target target;
                // The FCP ID is blank for a target that is not logged in.
                target.fields = {{"wwpn", textOf(t, "wwpn")},
                                 {"wwnn", textOf(t, "wwnn")},
                                 {"fcid", targetLoggedIn(t) ? hex6(targetFcId(t)) : std::string()}};
                for (const json& lun : t.value("luns", json::array())) {
                    // Only LUNs the operating system sees become rows; entries that are not
                    // objects are skipped too.
                    if (!lun.is_object() || !lunSeen(*ref.port, t, lun))
                        continue;
                    // UINT64_MAX marks a missing lastLba and 0 a missing block size, and either
                    // leaves the capacity blank. Example: lastLba 2097151 with block 512 gives
                    // 2097152/1024 = 2048, times 512 = 1048576, then /1024 = 1024 MB. The result
                    // truncates, so fewer than 1024 blocks show 0.
                    uint64_t last = u64At(lun, "lastLba", UINT64_MAX), block = u64At(lun, "blockSize", 0);
                    std::string capacity;
                    if (last != UINT64_MAX && block)
                        capacity = std::to_string((last + 1) / 1024 * block / 1024);
                    target.luns.push_back(Lun{{{"number", std::to_string(osLunOf(fcpLunOf(lun)))},
                                               {"vendor", textOf(lun, "vendor")},
                                               {"product", textOf(lun, "product")},
                                               {"capacityMB", capacity},
                                               {"osDeviceName", textOf(lun, "osDeviceName")}}});
                }
                port.targets.push_back(std::move(target));
            }
        }
        adapters[ref.adapterIndex].ports.push_back(std::move(port));
    });
    return adapters;
}

// Seventeen columns: host, four adapter, four port, three target and five LUN fields, matching the
// field lists in collect. Rows end in CRLF.
const char* const kCsvHeader =
    "Host,Adapter,Model,Serial Number,Firmware Version,Port,Port Type,Driver Version,Link,"
    "Target WWPN,Target WWNN,FCP ID,LUN,Vendor,Product,Capacity (MB),OS Device Name\r\n";

// Joins the fields of all parts with commas, then pads with empty columns up to width. A port
// without targets supplies 9 fields, so 8 more commas bring the row to 17 columns. A row with more
// fields than width is not cut.
void csvRow(std::string& s, const std::vector<const Fields*>& parts, size_t width)
{
    size_t n = 0;
    for (const Fields* part : parts)
        for (const auto& [name, value] : *part) {
            if (n++)
                s += ',';
            s += csvField(value);
        }
    for (; n < width; ++n)
        s += ',';
    s += "\r\n";
}

// Indents two spaces per depth level. Attribute names are written as given, and only values are
// escaped. When empty is true the element closes itself, and the caller must not call xmlClose for
// it.
void xmlElement(std::string& s, int depth, const char* tag, const Fields& fields, bool empty)
{
    s.append(2 * depth, ' ');
    s += '<';
    s += tag;
    for (const auto& [name, value] : fields)
        s += std::string(" ") + name + "=\"" + xmlEscape(value) + "\"";
    s += empty ? "/>\n" : ">\n";
}

void xmlClose(std::string& s, int depth, const char* tag)
{
    s.append(2 * depth, ' ');
    s += std::string("</") + tag + ">\n";
}

}  // namespace

std::string sanReport(const Model& model, const std::string& hostName, unsigned format)
{
    std::vector<Adapter> adapters = collect(model);
    std::string s;
    Fields host{{"host", hostName}};
    // Only MX_SAN_REPORT_CSV selects CSV; any other format value produces XML.
    if (format == MX_SAN_REPORT_CSV) {
        s = kCsvHeader;
        const size_t width = 17;
        for (const Adapter& a : adapters) {
            // A level without children still gets one row, padded with empty columns, so an empty
            // adapter, port or target still appears. Otherwise each LUN is its own row and repeats
            // every column above it.
            if (a.ports.empty())
                csvRow(s, {&host, &a.fields}, width);
            for (const Port& p : a.ports) {
                if (p.targets.empty())
                    csvRow(s, {&host, &a.fields, &p.fields}, width);
                for (const Target& t : p.targets) {
                    if (t.luns.empty())
                        csvRow(s, {&host, &a.fields, &p.fields, &t.fields}, width);
                    for (const Lun& l : t.luns)
                        csvRow(s, {&host, &a.fields, &p.fields, &t.fields, &l.fields}, width);
                }
            }
        }
        return s;
    }
    s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The root element is always opened and closed, so a host with no adapters still gets a
    // SANReport element.
    xmlElement(s, 0, "SANReport", host, false);
    for (const Adapter& a : adapters) {
        xmlElement(s, 1, "Adapter", a.fields, a.ports.empty());
        for (const Port& p : a.ports) {
            xmlElement(s, 2, "Port", p.fields, p.targets.empty());
            for (const Target& t : p.targets) {
                xmlElement(s, 3, "Target", t.fields, t.luns.empty());
                for (const Lun& l : t.luns)
                    xmlElement(s, 4, "LUN", l.fields, true);
                // A closing tag is written only for an element opened with empty false, matching
                // the flag passed to xmlElement.
                if (!t.luns.empty())
                    xmlClose(s, 3, "Target");
            }
            if (!p.targets.empty())
                xmlClose(s, 2, "Port");
        }
        if (!a.ports.empty())
            xmlClose(s, 1, "Adapter");
    }
    xmlClose(s, 0, "SANReport");
    return s;
}

}  // namespace mx::info
