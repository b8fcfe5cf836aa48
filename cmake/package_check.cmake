# Read by cpack for each generator.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "A Debian package installs into /usr, and the programs name the udev rule by its "
    "installed path: configure the build with -DCMAKE_INSTALL_PREFIX=/usr "
    "(this build has ${CPACK_PACKAGING_INSTALL_PREFIX}).")
endif()
