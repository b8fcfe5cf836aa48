# The Debian package: `cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr -DDEBIAN_BUILD_FLAGS=ON. It holds what
# `cmake --install --strip` installs, in the same places.
set(CPACK_PACKAGE_NAME quendrolvast-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quendrolvast")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tools for the Quendrolvast USB acquisition device")
set(CPACK_PACKAGE_DESCRIPTION "kelvask puts the nRF52 into its DFU bootloader, morrunde puts the
headstage into DFU mode, zarvik programs, verifies and locks the
headstage's SPI flash and shows its model and serial number;
quendrolvast-stations lists the attached docking stations.
With the udev rule for the FT2232H, man pages, and builds of the tools
on a simulated device and mkbit, a maker of sample bitstreams, in
/usr/libexec/quendrolvast/sim for dry runs.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT "Quendrolvast service tools <tools@quendrolvast.invalid>"
    CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
# The programs without their symbols and debug information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# lsusb, which the docs use to look for the device.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS usbutils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The Debian changelog of the release, compressed as Debian wants it.
configure_file(cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP} -9n -c ${CMAKE_BINARY_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
  COMMENT "Compressing the Debian changelog")
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack checks the build (the prefix, the Debian flags) and takes the time
# stamps of the package from the last commit; both read these.
set(CPACK_QUENDROLVAST_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_QUENDROLVAST_DEBIAN_FLAGS ${DEBIAN_BUILD_FLAGS})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_check.cmake)

include(CPack)
