# The Debian package: `cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr. It holds what `cmake --install` installs, in
# the same places.
set(CPACK_PACKAGE_NAME quendrolvast-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quendrolvast")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tools for the Quendrolvast USB acquisition device")
set(CPACK_PACKAGE_DESCRIPTION "kelvask puts the nRF52 into its DFU bootloader, morrunde puts the
headstage into DFU mode, zarvik programs, verifies and locks the
headstage's SPI flash and shows its model and serial number;
quendrolvast-stations lists the attached docking stations.
With the udev rule for the FT2232H, man pages, and builds of the tools
on a simulated device in /usr/libexec/quendrolvast/sim for dry runs.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT "Quendrolvast service tools <tools@quendrolvast.invalid>"
    CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The programs name the installed rule and docs by their full paths, so a
# package is only right for the prefix the build was configured with.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_check.cmake)

include(CPack)
