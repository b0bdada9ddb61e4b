# Installation (any prefix, any DESTDIR) and the Debian package (cpack -G DEB).
#
# The installed binaries are linked apart from the build tree's (the same objects, the
# installed paths): they use the real host paths unless MX_HOST_DIR is set, and mxhost
# finds the templates installed beside it.

add_executable(kestro_installed cli/main.cpp)
target_link_libraries(kestro_installed PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,kestro_core>" mxpaths_installed)
add_executable(mxhost_installed $<TARGET_OBJECTS:mxhost_objects>)
target_link_libraries(mxhost_installed PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,mxapi>" mxpaths_installed OpenSSL::Crypto)
set(KESTRO_INSTALLED_TARGETS kestro_installed mxhost_installed)
if(TARGET mxagentd)
  add_executable(mxagentd_installed $<TARGET_OBJECTS:mxagentd_objects>)
  target_link_libraries(mxagentd_installed PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,mxapi>" mxpaths_installed OpenSSL::SSL)
  list(APPEND KESTRO_INSTALLED_TARGETS mxagentd_installed)
endif()
foreach(t ${KESTRO_INSTALLED_TARGETS})
  string(REPLACE "_installed" "" name ${t})
  set_target_properties(${t} PROPERTIES OUTPUT_NAME ${name}
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/installed)
endforeach()

install(TARGETS kestro_installed mxhost_installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${KESTRO_HOSTMODELS_DIR}/ DESTINATION ${KESTRO_TEMPLATES_SUBDIR})
install(TARGETS kestro-tls LIBRARY DESTINATION ${KESTRO_TLS_MODULE_SUBDIR})
install(FILES ${KESTRO_MAN_DIR}/kestro.8 ${KESTRO_MAN_DIR}/mxagentd.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${KESTRO_MAN_DIR}/mxhost.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KESTRO_COMPLETION_DIR}/kestro.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kestro)
install(FILES ${KESTRO_COMPLETION_DIR}/_kestro DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

if(TARGET mxagentd)
  install(TARGETS mxagentd_installed RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
  # The unit is written when installing, so that its ExecStart names mxagentd where this
  # install puts it (the prefix given to cmake --install or cpack, not the configured one).
  install(CODE "
    set(sbindir \"${CMAKE_INSTALL_SBINDIR}\")
    if(NOT IS_ABSOLUTE \"\${sbindir}\")
      set(sbindir \"\${CMAKE_INSTALL_PREFIX}/\${sbindir}\")
    endif()
    set(MXAGENTD_PATH \"\${sbindir}/mxagentd\")
    # One unit file per prefix, so that installs to several prefixes at once do not mix.
    string(MD5 prefixKey \"\${CMAKE_INSTALL_PREFIX}\")
    set(unit \"${CMAKE_BINARY_DIR}/units/\${prefixKey}/mxagentd.service\")
    configure_file(\"${CMAKE_SOURCE_DIR}/agent/mxagentd.service.in\" \"\${unit}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE FILES \"\${unit}\")
  ")
endif()

# ---- the Debian package -------------------------------------------------------------
set(CPACK_PACKAGE_NAME kestro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Manage the FC, FCoE, iSCSI and NIC functions of adapters, locally and remotely")
set(CPACK_PACKAGE_DESCRIPTION "kestro manages host bus adapters and converged network adapters on this host and,
through the mxagentd agent, on remote hosts. mxhost controls the emulated host.")
set(CPACK_PACKAGE_CONTACT "kestro developers <kestro@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
# Shared libraries the binaries link are found by dpkg-shlibdeps (libc; libcrypt too when
# KESTRO_STATIC_RUNTIME is OFF; libssl3 through the TLS module). The line editor of the
# interactive shell is loaded when the shell starts at a terminal; without it the shell
# reads plain lines.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libedit2")
# The binaries go into the package without their debugging information.
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
