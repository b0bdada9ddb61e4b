// The interactive command shell's state shared with the dispatcher.
#pragma once

#include <cstdint>

extern const char* gpCurrWWN_MAC;  // the current port set by setport, or nullptr
