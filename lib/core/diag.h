// What the library tells beyond a status: why a model could not be read (the file and the
// value, on standard error, once per distinct text) and why a write failed (the system's
// reason, shown with the status text of MX_ERR_MODEL_WRITE).
#pragma once

namespace mx {

// Writes "mxapi: <text>" on standard error, once per distinct text in this process.
void reportUnreadable(const char* text);

// Records the system's reason (an errno value) for the last failed write of the host
// model; MX_StatusString shows it with MX_ERR_MODEL_WRITE.
void noteWriteFailure(int error);

}  // namespace mx
