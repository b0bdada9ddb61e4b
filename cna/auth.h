// DH-CHAP authentication commands: what their files share.
#pragma once

#include "mgmt/call.h"

// Fills a password record from a password type and the text typed (type 3: no password,
// nothing to check). 0, or 1 when refused (the message is printed).
int set_password_data(MX_AUTH_PASSWORD* record, int type, const char* text);
// Whether the library holds a local password (of type 1 or 2) for the port and destination.
bool passwordExists(kestro::Port& port, const MX_WWN& destination);
// The driver's DH-CHAP support, from the adapter attributes: 0 with `supported` set, or
// a status (9: the driver cannot report its features; 86: no feature flags).
MX_STATUS getDhchapSupport(kestro::Port& port, bool& supported);
// The configuration that applies while none is stored; the addresses are left as they are.
void setDefaultAuthConfigData(MX_AUTH_CONFIG* config);

namespace kestro::cna {

// A password type as typed: its number, or 0 for a text that is no number.
int passwordTypeOf(const char* text);
// The pause after a refused password, before the command returns.
void pauseAfterRefusedPassword();

}  // namespace kestro::cna
