// FCoE FIP parameters: getfipparams shows a port's FIP settings, setfipparam changes one.
// A converged adapter's FCoE function (feature 403) keeps an FCF connect-list entry and
// CIN settings; a port behind a Talon bridge keeps one FIP record with a FIP mode switch.
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/text.h"
#include "cna/fip.h"
#include "mgmt/mx_virt.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kestro;
using namespace kestro::cna;

namespace {

constexpr MX_STATUS kBadArgument = 4;
// Upper bound for the converged vlanid and cinvlanid values; the bound is inclusive, so 4095 is
// accepted and 4096 is refused.
constexpr uint32_t kMaxConvergedVlan = 4095;
// The FC map that setTalonFipParam writes when fipmode goes from on to off. It is not used when
// FIP is switched on.
constexpr uint32_t kDefaultFcMap = 0x0EFC00;

// Prints eight bytes as uppercase hex pairs joined by colons, then a newline. The pointer must
// have at least eight readable bytes.
void printName(const uint8_t* n)
{
    std::printf("%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X\n", n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
}

// Both show paths print this heading only after their first read succeeds, so a failed read shows
// no empty table.
void printHeading()
{
    std::printf("\nParam Description      Param Name      Value\n");
    std::printf("-----------------      ----------      -----\n");
}

// How getfipparams ends: status 248 by the library's text alone, 2 as no FIP support,
// any other failure with the library's text.
MX_STATUS fipParamsEnding(MX_STATUS status)
{
    if (status == MX_ERR_FIP_UNAVAILABLE) {
        displayRMerror(status);
    } else if (status == MX_ERR_NOT_SUPPORTED) {
        std::printf("\nERROR: FIP not supported by host.\n");
    } else if (status != MX_OK) {
        displayRMerror(status);
        std::printf("Unable to get FIP parameters.\n");
    }
    // The status comes back unchanged, so the handler's exit status is the library status itself.
    return status;
}

// Lists the FCF connect-list entry and, unless the adapter reports no CIN support, the CIN
// settings, in one table.
MX_STATUS showConverged(Port& port)
{
    uint32_t cinFeature = 0;
    // CIN is hidden only when the feature read succeeds and returns 0. A failed feature read still
    // shows CIN, so a port that cannot report the feature is treated as one that has it.
    bool showCin = !(port.feature(MX_FEATURE_FIP_CIN, cinFeature) == MX_OK && cinFeature == 0);
    // The first failure decides the outcome: a later read that succeeds never hides it.
    MX_STATUS result = MX_OK;
    MX_FCF_CONNECT_ENTRY entry;
    std::memset(&entry, 0, sizeof entry);
    MX_STATUS status = MX_CNA_FCOE_GetFCFConnectList(port.proxy(), port.address(), &entry);
    if (status == MX_OK) {
        printHeading();
        std::printf("Primary Fabric Name    pfabric         ");
        printName(entry.fabricName);
        std::printf("Primary Switch Name    pswitch         ");
        printName(entry.switchName);
        // The fixed-VLAN flag decides whether vlanId means anything. The setter's "any" clears
        // both the flag and vlanId, and that shows here as "Any VLAN ID is valid".
        if (entry.flags & MX_FCF_CONNECT_VLAN_FIXED)
            std::printf("DCB VLAN ID            vlanid          %d\n", entry.vlanId);
        else
            std::printf("DCB VLan ID            vlanid          Any VLAN ID is valid\n");
    } else {
        std::printf("\nError getting DCB FIP Parameters\n");
        result = status;
    }
    // The CIN read is tried even when the connect-list read failed. The CIN rows can therefore
    // follow the DCB error line.
    if (showCin) {
        MX_CNA_CIN_PARAMS cin;
        std::memset(&cin, 0, sizeof cin);
        status = MX_CNA_FCOE_GetFIPParams(port.proxy(), port.address(), &cin);
        if (status == MX_OK) {
            // The three bytes print most significant first, in the order the setter stores them.
            // For example, fcMap {0x0E,0x1B,0x2C} prints 0x0E1B2C.
            std::printf("FC Map                 fcmap           0x%02X%02X%02X\n", cin.fcMap[0], cin.fcMap[1], cin.fcMap[2]);
            std::printf("CIN VLan ID            cinvlanid       %d\n\n", cin.vlanId);
        } else {
            std::printf("\nError getting CIN FIP Parameters\n");
            if (result == MX_OK)
                result = status;
        }
    }
    // The first failure's status is what fipParamsEnding reports and returns.
    return fipParamsEnding(result);
}

// Shows the single FIP record of a port behind a Talon bridge. Which fields print depends on
// whether the record's FIP mode is on.
MX_STATUS showTalon(Port& port)
{
    MX_FCOE_FIP_PARAMS r;
    std::memset(&r, 0, sizeof r);
    r.request = 1;
    MX_STATUS status = MX_GetFcoeFipParams(port.proxy(), port.address(), &r);
    if (status != MX_OK)
        return fipParamsEnding(status);
    printHeading();
    // fipMode picks which part of at8 is read: switchName when FIP is on, fipOff when it is off.
    // setTalonFipParam writes to the same split.
    std::printf("FIP Mode               fipmode         %s\n", r.fipMode ? "Enabled" : "Disabled");
    if (r.fipMode) {
        std::printf("Primary Fabric Name    pfabric         ");
        printName(r.fabricName);
        std::printf("Primary Switch Name    pswitch         ");
        printName(r.at8.switchName);
        std::printf("Supported Addr. Modes  samode          ");
        // supportedModes is a bit mask. With both bits set this prints "SPMA FPMA"; with neither
        // set, the value column stays empty.
        if (r.supportedModes & MX_FIP_ADDR_MODE_SPMA)
            std::printf("SPMA ");
        if (r.supportedModes & MX_FIP_ADDR_MODE_FPMA)
            std::printf("FPMA");
        std::printf("\n");
        // SPMA is tested first, so a preferred mask with both bits set prints SPMA. A mask with
        // neither bit set prints Unknown.
        std::printf("Preferred Addr. Mode   pamode          %s\n",
                    (r.preferredMode & MX_FIP_ADDR_MODE_SPMA)   ? "SPMA"
                    : (r.preferredMode & MX_FIP_ADDR_MODE_FPMA) ? "FPMA"
                                                                : "Unknown");
        std::printf("VLAN ID                vlanid          %d\n", r.vlanId);
        std::printf("FCF Discovery Timeout  (read-only)     %d\n", r.discoveryTimeout);
    } else {
        // The fcMap field is 32 bits wide but only its low 24 bits print. For example, 0x12ABCDEF
        // shows as 0xABCDEF.
        std::printf("FC Map                 fcmap           0x%06X\n", r.at8.fipOff.fcMap & 0xFFFFFFu);
        std::printf("VLan ID                vlanid          %d\n\n", r.at8.fipOff.vlanId);
    }
    return MX_OK;
}

// ---- setfipparam ------------------------------------------------------------------------

// A number as the C library reads an unsigned number in `base`: at least one digit and
// nothing after it. A value too large for 32 bits reads as UINT64_MAX, so that every
// range check refuses it.
bool readNumber(const char* text, int base, uint64_t& value)
{
    if (!text)
        return false;
    char* end = nullptr;
    // errno is cleared first, so an ERANGE seen below can only come from this strtoull call.
    errno = 0;
    unsigned long long n = std::strtoull(text, &end, base);
    // end == text rejects an empty string or one with no digits. The *end test rejects trailing
    // text such as "12x". With base 0, "0x10" reads as 16 and "010" as 8.
    if (end == text || *end != '\0')
        return false;
    // For example, "4294967296" is one above 32 bits and reads as UINT64_MAX, so every caller's
    // upper-bound check then fails.
    value = errno == ERANGE || n > 0xFFFFFFFFull ? UINT64_MAX : n;
    return true;
}

// A name in the colon form.
bool readName(const char* text, MX_WWN& name) { return isWWPN(text) && str2HBAName(&name, text) == 0; }

// Shown when the text is not in colon form or does not convert to a name.
void nameFormatError(const std::string& param)
{
    std::printf("\nERROR: %s value must be in the format XX:XX:XX:XX:XX:XX:XX:XX\n", param.c_str());
    std::printf("       XX = hexadecimal value 00-FF\n");
}

// Shown only after MX_ValidateWwn rejects a well-formed name. param picks the switch or fabric
// wording, and talon picks which list of accepted forms follows.
void invalidNameError(const std::string& param, bool talon)
{
    std::printf(param == "pswitch" ? "\nERROR: Invalid World Wide Port Name entered for primary switch name.\n"
                                   : "\nERROR: Invalid World Wide Port Name entered for primary fabric name.\n");
    std::printf("         A valid name must be in one of the following formats:\n");
    if (talon) {
        // Each form is printed with six more xx groups appended, so every line shows an eight-byte
        // name.
        static const char* const kForms[] = {"10:00", "2x:xx", "3x:xx", "5x:xx", "Cx:xx", "Dx:xx", "Ex:xx", "Fx:xx"};
        for (const char* form : kForms)
            std::printf("             %s:xx:xx:xx:xx:xx:xx\n", form);
    } else {
        std::printf("             FF:FF:FF:FF:FF:FF:FF:FF  (use any WWPN)\n");
    }
    std::printf("         where x is any hexadecimal character.\n");
}

// Reads and checks a pswitch or pfabric value; 0 or the status to return.
MX_STATUS nameValue(const std::string& param, const char* text, bool talon, MX_WWN& name)
{
    // A format failure returns kBadArgument. Otherwise the validation status is returned, and the
    // callers treat any nonzero value as a refusal and return it.
    if (!readName(text, name)) {
        nameFormatError(param);
        return kBadArgument;
    }
    // name is already filled here. When validation fails, the callers return without using it.
    MX_STATUS status = MX_ValidateWwn(name);
    if (status != MX_OK)
        invalidNameError(param, talon);
    return status;
}

void unknownParameter()
{
    std::printf("\nERROR: Unknown FIP parameter specified.\n");
    // The help text follows the error, so the list of accepted parameter names appears along with
    // it.
    std::fputs(HELP_CNA_SET_FIP_PARAMS, stdout);
}

// Unlike fipParamsEnding, this adds library text for the not-supported case too and adds nothing
// for other failures. The status is returned unchanged.
MX_STATUS setFinally(MX_STATUS status)
{
    if (status == MX_ERR_FIP_UNAVAILABLE) {
        displayRMerror(status);
    } else if (status == MX_ERR_NOT_SUPPORTED) {
        displayRMerror(status);
        std::printf("\nERROR: FIP not supported by host.\n");
    }
    return status;
}

// Reads both the CIN settings and the connect-list entry before anything else, so failing to read
// either one stops any change. It then edits one field in the copy it read and writes back only
// the record that parameter belongs to, keeping that record's other fields as read.
MX_STATUS KESTRO_CNA_FCOE_SetFipParams(Port& port, const std::string& param, const char* value)
{
    MX_CNA_CIN_PARAMS cin;
    std::memset(&cin, 0, sizeof cin);
    MX_STATUS status = MX_CNA_FCOE_GetFIPParams(port.proxy(), port.address(), &cin);
    if (status != MX_OK) {
        std::printf("Unable to read the current CIN FIP Parameters. \nCannot set the specified Parameter.");
        return setFinally(status);
    }
    MX_FCF_CONNECT_ENTRY entry;
    std::memset(&entry, 0, sizeof entry);
    status = MX_CNA_FCOE_GetFCFConnectList(port.proxy(), port.address(), &entry);
    if (status != MX_OK) {
        std::printf("Unable to read the current DCB FIP Parameters. \nCannot set the specified Parameter.");
        return setFinally(status);
    }
    uint32_t cinFeature = 0;
    // The CIN support check runs after both reads. A failed feature read lets fcmap and cinvlanid
    // go ahead.
    if ((param == "cinvlanid" || param == "fcmap") && port.feature(MX_FEATURE_FIP_CIN, cinFeature) == MX_OK &&
        cinFeature == 0) {
        std::printf("\nERROR: The specified adapter do not support CIN settings.\n");
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    }

    bool cinChange = false;
    uint64_t n = 0;
    if (param == "fcmap") {
        // An overflowing readNumber gives UINT64_MAX, which fails the 32-bit test before the cast.
        // validFcMap then decides on the 32-bit value.
        if (!readNumber(value, 0, n) || n > 0xFFFFFFFFu || !validFcMap(static_cast<uint32_t>(n))) {
            std::printf("\nERROR: Invalid fcmap value.\n");
            return kBadArgument;
        }
        // The value is split high byte first. For example, 0x0A1B2C stores {0x0A,0x1B,0x2C}, and
        // bits above bit 23 are not stored.
        cin.fcMap[0] = static_cast<uint8_t>(n >> 16);
        cin.fcMap[1] = static_cast<uint8_t>(n >> 8);
        cin.fcMap[2] = static_cast<uint8_t>(n);
        cinChange = true;
    } else if (param == "vlanid") {
        // Only the parameter name was lowercased, so "any" must be typed exactly. "ANY" goes on to
        // readNumber and is refused.
        if (std::strcmp(value, "any") == 0) {
            entry.flags &= ~MX_FCF_CONNECT_VLAN_FIXED;
            entry.vlanId = 0;
        } else {
            // Base 0 applies here: "0x10" sets VLAN 16 and "010" sets VLAN 8. The Talon path reads
            // the same text in base 10.
            if (!readNumber(value, 0, n)) {
                std::printf("\nERROR: Invalid VLAN ID value.\n");
                return kBadArgument;
            }
            if (n > kMaxConvergedVlan) {
                std::printf("\nERROR: VLAN ID value must be between 0 and 4095.\n");
                return kBadArgument;
            }
            entry.vlanId = static_cast<uint16_t>(n);
            // Setting the flag makes even 0 a fixed VLAN 0, which the show path prints as a number
            // rather than as "any".
            entry.flags |= MX_FCF_CONNECT_VLAN_FIXED;
        }
    } else if (param == "cinvlanid") {
        if (!readNumber(value, 0, n)) {
            std::printf("\nERROR: Invalid VLAN ID value.\n");
            return kBadArgument;
        }
        if (n > kMaxConvergedVlan) {
            std::printf("\nERROR: CIN VLAN ID value must be between 0 and 4095.\n");
            return kBadArgument;
        }
        // vlanIdValid is set on every cinvlanid write. An fcmap write leaves it as it was read.
        cin.vlanIdValid = 1;
        cin.vlanId = static_cast<uint16_t>(n);
        cinChange = true;
    } else if (param == "pswitch" || param == "pfabric") {
        MX_WWN name{};
        // talon is false, so a rejected name prints the all-FF form instead of the Talon prefixes.
        if (MX_STATUS s = nameValue(param, value, false, name))
            return s;
        std::memcpy(param == "pswitch" ? entry.switchName : entry.fabricName, name.wwn, 8);
    } else {
        unknownParameter();
        return kBadArgument;
    }

    // cinChange chooses which record is written. fcmap and cinvlanid write the CIN settings, while
    // vlanid, pswitch and pfabric write the connect list.
    if (cinChange) {
        status = MX_CNA_FCOE_SetFIPParams(port.proxy(), port.address(), &cin);
        if (status != MX_OK) {
            displayRMerror(status);
            std::printf("Setting of CIN FIP Param Failed.\n");
        } else {
            std::printf("\nSetting CIN FIP Param Succeeded.\n");
            std::printf("Please reset the adapter port to activate the new setting.\n");
        }
    } else {
        // These header fields are set on every write, whatever the read returned: one entry, and a
        // names length of 16, which matches the two 8-byte names.
        entry.version = 1;
        entry.entries = 1;
        entry.namesLength = 16;
        status = MX_CNA_FCOE_SetFCFConnectList(port.proxy(), port.address(), &entry);
        if (status != MX_OK) {
            // A missing adapter skips the library text, but the failure line still prints.
            if (status != MX_ERR_NO_SUCH_ADAPTER)
                displayRMerror(status);
            std::printf("\nSetting of DCB FIP Param Failed.\n");
        } else {
            std::printf("\nSetting of DCB FIP Param Succeeded.\n");
            std::printf("Please reset the adapter port to activate the new setting.\n");
        }
    }
    return setFinally(status);
}

// For a Talon port: reads the whole FIP record, changes the field the parameter names, and writes
// the whole record back in one call.
MX_STATUS setTalonFipParam(Port& port, const std::string& param, const char* value)
{
    MX_FCOE_FIP_PARAMS r;
    std::memset(&r, 0, sizeof r);
    MX_STATUS status = MX_GetFcoeFipParams(port.proxy(), port.address(), &r);
    // Any read failure stops before a change is made. The status is returned as is, without
    // setFinally.
    if (status != MX_OK) {
        displayRMerror(status);
        std::printf("Unable to set FIP parameter.\n");
        if (status == MX_ERR_FIP_UNAVAILABLE) {
            displayRMerror(status);
        } else if (status == MX_ERR_NOT_SUPPORTED) {
            std::printf("\nERROR: FIP not supported by host.\n");
        } else {
            displayRMerror(status);
            std::printf("\nERROR: Failed the preliminary step: Get FIP Parameters.\n");
        }
        return status;
    }
    // fipOn reflects the record as read. Since each call sets one parameter, a fipmode change only
    // takes effect for later calls.
    bool fipOn = r.fipMode != 0;
    uint64_t n = 0;
    if (param == "fipmode") {
        // Base 10 is used, so "0x1" is refused and only "0" or "1" pass.
        if (!readNumber(value, 10, n) || n > 1) {
            std::printf("\nERROR: Bad fipmode value (must be 0 or 1).\n");
            return kBadArgument;
        }
        // Switching on fills both names with 0xFF, sets VLAN 0, prefers FPMA and supports both
        // modes. Switching off sets the default FC map and VLAN 0. Giving the current mode changes
        // no field except fipMode, but the record is still written.
        if (n && !fipOn) {
            std::memset(r.fabricName, 0xFF, sizeof r.fabricName);
            std::memset(r.at8.switchName, 0xFF, sizeof r.at8.switchName);
            r.vlanId = 0;
            r.preferredMode = MX_FIP_ADDR_MODE_FPMA;
            r.supportedModes = MX_FIP_ADDR_MODE_SPMA | MX_FIP_ADDR_MODE_FPMA;
        } else if (!n && fipOn) {
            r.at8.fipOff.fcMap = kDefaultFcMap;
            r.at8.fipOff.vlanId = 0;
        }
        r.fipMode = n ? 1 : 0;
    } else if (param == "fcmap") {
        // fcmap can be set only while FIP is off. The whole 32-bit value is stored, and the show
        // path prints only its low 24 bits.
        if (fipOn) {
            std::printf("\nERROR: Cannot set fcmap parameter when FIP is enabled.\n");
            return kBadArgument;
        }
        if (!readNumber(value, 0, n) || n > 0xFFFFFFFFu || !validFcMap(static_cast<uint32_t>(n))) {
            std::printf("\nERROR: Invalid fcmap value.\n");
            return kBadArgument;
        }
        r.at8.fipOff.fcMap = static_cast<uint32_t>(n);
    } else if (param == "vlanid") {
        // Unlike the converged path, this reads base 10 and allows up to 65535. "010" sets VLAN 10
        // here.
        if (!readNumber(value, 10, n)) {
            std::printf("\nERROR: Invalid VLAN ID value.\n");
            return kBadArgument;
        }
        if (n > 0xFFFF) {
            std::printf("\nERROR: VLAN ID value must be <= 65535 (0xFFFF).\n");
            return kBadArgument;
        }
        // The VLAN goes to the field that the current mode shows.
        if (fipOn)
            r.vlanId = static_cast<uint16_t>(n);
        else
            r.at8.fipOff.vlanId = static_cast<uint16_t>(n);
    } else if (!fipOn) {
        std::printf("\nERROR: Cannot set FIP parameter when FIP is disabled.\n");
        return kBadArgument;
    } else if (param == "pfabric" || param == "pswitch") {
        MX_WWN name{};
        if (MX_STATUS s = nameValue(param, value, true, name))
            return s;
        std::memcpy(param == "pswitch" ? r.at8.switchName : r.fabricName, name.wwn, 8);
    } else if (param == "samode") {
        // The value is stored unchanged as the supportedModes mask; only the range 1 to 3 is
        // checked.
        if (!readNumber(value, 0, n) || n < 1 || n > 3) {
            std::printf("\nERROR: Invalid Supported Address Mode value.\n");
            return kBadArgument;
        }
        r.supportedModes = static_cast<uint8_t>(n);
    } else if (param == "pamode") {
        // Only 1 or 2 is accepted. The value is not checked against supportedModes.
        if (!readNumber(value, 0, n) || n < 1 || n > 2) {
            std::printf("\nERROR: Invalid Preferred Address Mode value.\n");
            return kBadArgument;
        }
        r.preferredMode = static_cast<uint8_t>(n);
    } else {
        unknownParameter();
        return kBadArgument;
    }
    status = MX_SetFcoeFipParams(port.proxy(), port.address(), &r);
    if (status == MX_OK) {
        std::printf("\nSetFIPParam: Success\n");
    } else {
        displayRMerror(status);
        std::printf("Unable to set FIP parameter.\n");
    }
    return status;
}

}  // namespace

namespace kestro::cna {

// Opens the port and decides between the converged and Talon paths. It returns false with status
// set for the caller to return when the open fails, or when the instance is hidden, which also
// prints the library text. Any other feature-read failure falls back to Talon with status reset to
// MX_OK. converged is true only when the feature reads MX_FEATURE_SUPPORTED.
bool fipKind(Port& port, bool& converged, MX_STATUS& status)
{
    status = port.open(Failure{nullptr});
    if (status != MX_OK)
        return false;
    uint32_t value = 0;
    status = port.feature(MX_FEATURE_CNA_FCOE, value);
    if (status == MX_ERR_INSTANCE_HIDDEN) {
        displayRMerror(status);
        return false;
    }
    converged = status == MX_OK && value == MX_FEATURE_SUPPORTED;
    status = MX_OK;
    return true;
}

}  // namespace kestro::cna

KESTRO_HANDLER(KESTRO_GetFipParams)
{
    if (!record)
        return 4;
    Port port(record->address);
    bool converged = false;
    MX_STATUS status = MX_OK;
    if (!fipKind(port, converged, status))
        return status;
    return converged ? showConverged(port) : showTalon(port);
}

KESTRO_HANDLER(KESTRO_SetFipParam)
{
    if (!record)
        return 4;
    // Exactly three arguments are needed: argv[1] is the parameter name and argv[2] its value.
    if (record->argc != 3) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::printf("%s\n", HELP_CNA_SET_FIP_PARAMS);
        return 1;
    }
    Port port(record->address);
    bool converged = false;
    MX_STATUS status = MX_OK;
    if (!fipKind(port, converged, status))
        return status;
    // Only the name is lowercased, so "FCMAP" matches fcmap, while the value is passed on exactly
    // as typed.
    std::string param = toLower(record->argv[1]);
    const char* value = record->argv[2];
    return converged ? KESTRO_CNA_FCOE_SetFipParams(port, param, value) : setTalonFipParam(port, param, value);
}
