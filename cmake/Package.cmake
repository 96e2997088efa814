# The Debian package: `cpack -G DEB` in a build configured for /usr (see
# scripts/package.sh). Everything the install rules put in place goes in; the
# library dependencies come from dpkg-shlibdeps; the postinst gives
# tolvane-probe, and only it, cap_net_raw.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VENDOR Marrowby)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Marrowby <tolvane@marrowby.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TCP port tests and TCP trace routes with raw SYN probes")
set(CPACK_PACKAGE_DESCRIPTION "Tolvane keeps lists of servers and asks of each whether its TCP port
answers and along which routers the path to it runs. It sends hand-built
TCP SYN probes as raw Ethernet frames through libpcap and reads the SYN/ACK,
reset and ICMP time-exceeded replies. A Qt window program (tolvane), a
command-line program (tolvane-cli) and the small capture helper that alone
holds cap_net_raw (tolvane-probe).")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://marrowby.example/tolvane/")
# The package's paths are the ones compiled in: it installs where the build was configured for.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries: setcap for the postinst, and the platform plugins
# without which the window cannot open on a display.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(TOLVANE_PROBE_PATH "${CMAKE_INSTALL_FULL_BINDIR}/tolvane-probe")
configure_file(${CMAKE_SOURCE_DIR}/packaging/postinst.in ${CMAKE_BINARY_DIR}/packaging/postinst
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES ON)
set(CPACK_TOLVANE_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(CPACK_TOLVANE_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/strip-notes.cmake)

# The watcher as a service, one instance a list; the package enables none.
configure_file(${CMAKE_SOURCE_DIR}/packaging/tolvane-watch@.service.in
  ${CMAKE_BINARY_DIR}/packaging/tolvane-watch@.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/tolvane-watch@.service DESTINATION /lib/systemd/system)

# Debian's own files: the machine-readable copyright, the changelog (gzip -9n,
# as dh_installchangelogs leaves it) and the reasons for lintian's overrides.
# The changelog's top entry names the version the package is made with.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvane)
set(tolvane_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${tolvane_changelog}
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${tolvane_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${tolvane_changelog})
install(FILES ${tolvane_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvane)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tolvane)
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog tolvane_changelog_top LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog)
set(tolvane_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# A package made from a build whose compiled-in data folder is elsewhere (a
# development build points at the source tree) would not find its port lists.
set(TOLVANE_PACKAGE_DATA_DIR "${CMAKE_INSTALL_FULL_DATADIR}/tolvane")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/TolvanePackageCheck.cmake)
if(NOT tolvane_changelog_top MATCHES "^tolvane \\(${tolvane_deb_version}\\) ")
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
    "message(FATAL_ERROR \"The package would be ${tolvane_deb_version}, but packaging/changelog begins "
    "with '${tolvane_changelog_top}': add an entry for ${tolvane_deb_version} at its top.\")\n")
elseif(TOLVANE_DATA_DIR STREQUAL TOLVANE_PACKAGE_DATA_DIR AND NOT TOLVANE_SANITIZE AND NOT TOLVANE_ENGINE_ONLY)
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "")
else()
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
    "message(FATAL_ERROR \"This build reads its port lists from ${TOLVANE_DATA_DIR} and cannot be packaged. "
    "Make the package with scripts/package.sh, or configure with -DCMAKE_INSTALL_PREFIX=/usr "
    "-DTOLVANE_DATA_DIR=/usr/share/tolvane (no sanitizers).\")\n")
endif()

include(CPack)
