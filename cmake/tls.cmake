# The TLS module of the library's client (lib/remote/tls.h): OpenSSL through Asio's SSL
# support, in a module the library loads when it first speaks TLS to an agent, so that
# starting a command never loads OpenSSL. The paths variants (CMakeLists.txt) say where
# it is: the build tree's module, or the installed one relative to the executable.
find_package(OpenSSL 3 REQUIRED)
add_library(kestro-tls MODULE lib/remote/tls/tlsmodule.cpp)
set_target_properties(kestro-tls PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(kestro-tls PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(kestro-tls PRIVATE ASIO_STANDALONE ASIO_NO_DEPRECATED)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Template statics stay the module's own instead of unique symbols shared process-wide.
  target_compile_options(kestro-tls PRIVATE -fno-gnu-unique)
endif()
# Only the interface's functions are exported, not Asio's or the C++ runtime's.
target_link_libraries(kestro-tls PRIVATE OpenSSL::SSL OpenSSL::Crypto Threads::Threads
  -Wl,--version-script=${CMAKE_SOURCE_DIR}/lib/remote/tls/exports.map)
set_property(TARGET kestro-tls APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/lib/remote/tls/exports.map)

# Installed in a folder of its own below the library folder: a private module needs no
# ldconfig, and CPack would give the package an ldconfig script for a shared object
# directly in lib/ or one folder below it.
set(KESTRO_TLS_MODULE_SUBDIR "${CMAKE_INSTALL_LIBDIR}/kestro/modules")
file(RELATIVE_PATH KESTRO_TLS_MODULE_FROM_BIN "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_PREFIX}/${KESTRO_TLS_MODULE_SUBDIR}/kestro-tls.so")
target_compile_definitions(mxpaths_installed PRIVATE KESTRO_TLS_MODULE_FROM_BIN="${KESTRO_TLS_MODULE_FROM_BIN}"
  KESTRO_TLS_MODULE_FULL_PATH="${CMAKE_INSTALL_PREFIX}/${KESTRO_TLS_MODULE_SUBDIR}/kestro-tls.so")
if(NOT KESTRO_INSTALLED)
  target_compile_definitions(mxpaths_build PRIVATE KESTRO_BUILD_TLS_MODULE="$<TARGET_FILE:kestro-tls>")
endif()
