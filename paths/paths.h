// Where the binaries find the host and the host templates. The same source is built
// twice: the binaries run from the build tree use the build's demo host and the
// source tree's templates; the installed ones use the real paths and the templates
// installed beside them.
#pragma once

#include <string>

namespace kestro::paths {

// The host directory when MX_HOST_DIR is not set: "/" (the real paths) for an
// installed binary, the build tree's demo host for one run from the build tree.
const char* defaultHostDir();

// The folder of the host templates (`mxhost create --from NAME`).
std::string hostModelsDir();

// The TLS module of the library's client (kestro-tls.so), loaded when a program first
// speaks TLS to an agent: the build tree's module for a binary run from the build tree,
// else the one installed under the library folder, found from the executable's own folder.
std::string tlsModulePath();

// The project's version.
const char* version();

}  // namespace kestro::paths
