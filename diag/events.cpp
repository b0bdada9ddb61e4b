// testevents: registers for a port's link state, driver dump, temperature and RSCN
// events and prints them as the library delivers them, until "q" (or the end of input).
#include "cli/handlers.h"
#include "mgmt/call.h"
#include "mgmt/mx_diag.h"
#include "mgmt/mxutil.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace kestro;

namespace {

const char* qualifierText(uint32_t qualifier)
{
    static const char* const kTexts[] = {"Event not Specified",          "Changed Name Server Object",
                                         "Changed Port Attribute",       "Changed Service Object",
                                         "Changed Switch configuration", "Removed Object",
                                         "Changed Fabric Name"};
    return qualifier < sizeof kTexts / sizeof kTexts[0] ? kTexts[qualifier] : "Unknown event";
}

const char* addressFormatText(uint8_t format)
{
    static const char* const kTexts[] = {"Port Address", "Area Address Group", "Domain Address Group",
                                         "Fabric Address Group"};
    return format < sizeof kTexts / sizeof kTexts[0] ? kTexts[format] : "Unknown";
}

struct EventKind {
    uint32_t type;
    const char* registered;
};

const EventKind kKinds[] = {
    {MX_EVENT_LINK_STATE, "\n Registered successfully for Link State events 0x%lx\n"},
    {MX_EVENT_DRIVER_DUMP, "\n Registered successfully for driver dump events 0x%lx\n"},
    {MX_EVENT_TEMPERATURE, "\n Registered successfully for temperature events 0x%lx\n"},
    {MX_EVENT_RSCN, "\n Registered successfully for RSCN events 0x%lx\n"},
};

}  // namespace

// Called from the library's thread while the main thread waits for the keyboard: it only
// formats its arguments and writes them out, flushed so that a reader of a pipe sees each
// event as it comes.
extern "C" void* printEventsV2(void* context, uint32_t eventType, void* data, uint32_t size)
{
    if (eventType == MX_EVENT_RSCN) {
        std::printf("\n num of nodes = %d, datasize = %d, rscn size = %d", static_cast<int>(size / 8),
                    static_cast<int>(size), 8);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        for (uint32_t at = 0; bytes && at + 8 <= size; at += 8) {
            uint32_t qualifier;
            std::memcpy(&qualifier, bytes + at + 4, sizeof qualifier);
            std::printf("\n\n RSCN Event..");
            std::printf("\n port ID = 0x%02x%02x%02x", bytes[at], bytes[at + 1], bytes[at + 2]);
            std::printf("\n Event Qualifier = %s\n", qualifierText(qualifier));
            std::printf(" Address Format = %s\n", addressFormatText(bytes[at + 3]));
        }
    } else if (data && size >= sizeof(MX_PORT_EVENT_DATA)) {
        const MX_PORT_EVENT_DATA* event = static_cast<const MX_PORT_EVENT_DATA*>(data);
        const uint8_t* a = event->port.wwn;
        // The description may come from another host: printed with control characters escaped.
        std::string description = kestro::printableText(
            std::string_view(event->description, strnlen(event->description, sizeof event->description)));
        std::printf("\n %s generated on port %02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X\n", description.c_str(),
                    a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    }
    std::fflush(stdout);
    return context;
}

KESTRO_HANDLER(KESTRO_TestEvents)
{
    if (!record)
        return 4;
    if (record->argc < 1) {
        std::printf("\nInvalid arguments\n");
        return 4;
    }
    Port port(record->address);
    MX_STATUS status = port.open(Failure{nullptr});
    if (status != MX_OK)
        return status;
    // A failed call is never hidden by later ones that succeed: the command returns the
    // status of the last call that failed, 0 when none did.
    MX_STATUS result = MX_OK;
    std::vector<MX_EVENT_HANDLE> handles;
    for (const EventKind& kind : kKinds) {
        MX_EVENT_HANDLE handle = 0;
        status = MX_RegisterForAdapterPortEvents(port.proxy(), port.address(), printEventsV2, kind.type, &handle);
        if (status != MX_OK) {
            result = status;
            continue;
        }
        std::printf(kind.registered, static_cast<unsigned long>(handle));
        handles.push_back(handle);
    }
    // One character at a time until "q"; the end of input counts as "q", so that a file,
    // a closed pipe or /dev/null ends the command.
    for (;;) {
        std::printf("Press 'q <enter>' to quit\n");
        std::fflush(stdout);
        int c = std::getchar();
        if (c == 'q' || c == EOF)
            break;
    }
    std::printf("Stopping!\n");
    for (MX_EVENT_HANDLE handle : handles) {
        status = MX_UnRegisterForAdapterPortEvents(handle);
        if (status != MX_OK) {
            result = status;
            continue;
        }
        std::printf("\nSuccessfully unregistered 0x%lx\n", static_cast<unsigned long>(handle));
    }
    return result;
}
