// Checks of the host's files where they are read: the host facts (host.json), the adapter
// model (adapters.json) and the host state (state.json). A value the library reads to
// find its way (an address, an instance, a logical HBA number, a driver parameter's
// numbers, a flag, a failure to inject) must have its type and range; a file that breaks
// a rule is a model that cannot be read: ModelUnreadable, whose text names the file and
// the value ("<file>: adapters[0].ports[1].instance: not a 32-bit number").
//
// Attribute values inside the attribute sections ("hba", "port", "statistics") keep their
// per-value forms (text, number, null, {"status": N}, {"raw": "hex"}): a value the
// reader cannot use fails that value alone (attrs.h), so those are not checked here.
//
// A loader calls these once per file it reads, before the document is used; a storage
// of one file per adapter calls checkAdapter for each adapter file and checkHostSections
// for the file that holds the host sections. Keys this file does not know are left
// alone: an area that adds a section to the model adds its rules here.
#pragma once

#include "lib/core/host.h"

#include <string>

namespace mx {

void checkFacts(const json& facts, const std::string& file);
// The whole adapter model: the top level, the host sections and every adapter.
void checkAdapterModel(const json& doc, const std::string& file);
// One adapter; `where` names it in messages (e.g. "adapters[2]").
void checkAdapter(const json& adapter, const std::string& file, const std::string& where);
// The host sections at the top level of the adapter model (globalDriverParams,
// deadNicPorts, ...).
void checkHostSections(const json& doc, const std::string& file);
void checkHostState(const json& state, const std::string& file);

// Numbers as the model writes them: a JSON integer, or text read as C reads a number
// ("0x..." hexadecimal, decimal). Fractions, floating values and text that is no number
// are refused, as is anything above `max`.
bool modelUnsigned(const json& value, uint64_t max, uint64_t& number);

}  // namespace mx
