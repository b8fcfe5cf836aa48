# Where an install puts things, below CMAKE_INSTALL_PREFIX (GNUInstallDirs).
# The Debian package uses the same places with the prefix /usr.
set(CMAKE_INSTALL_DOCDIR share/doc/quendrolvast-tools CACHE PATH "Documentation (docs/, README, LICENSE)")
include(GNUInstallDirs)

set(UDEV_RULES_DIR lib/udev/rules.d CACHE PATH "Directory of the udev rule, relative to the prefix or absolute")
# The sim-linked builds under their own names, so that a dry run of a
# production script is this directory put first on PATH.
set(SIM_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/quendrolvast/sim)
set(SIM_INSTALL_FULL_DIR ${CMAKE_INSTALL_FULL_LIBEXECDIR}/quendrolvast/sim)

set(UDEV_RULE_FILE 70-quendrolvast.rules)
# Absolute paths of the installed files that the programs name.
cmake_path(ABSOLUTE_PATH UDEV_RULES_DIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} OUTPUT_VARIABLE udev_rules_abs)
set(UDEV_RULE_PATH ${udev_rules_abs}/${UDEV_RULE_FILE})
set(HARDWARE_DOC_PATH ${CMAKE_INSTALL_FULL_DOCDIR}/hardware.md)
