# Read by cpack for each generator, of the main build and the Windows one.
if(CPACK_GENERATOR STREQUAL "DEB")
  # The programs name the udev rule and docs by their full paths, so a
  # package is only right for the prefix the build was configured with.
  if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "A Debian package installs into /usr, and the programs name the udev rule by its "
      "installed path: configure the build with -DCMAKE_INSTALL_PREFIX=/usr "
      "(this build has ${CPACK_PACKAGING_INSTALL_PREFIX}).")
  endif()
  if(NOT CPACK_QUENDROLVAST_DEBIAN_FLAGS)
    message(FATAL_ERROR "The Debian package's programs are built with dpkg-buildflags' hardening flags: "
      "configure the build with -DDEBIAN_BUILD_FLAGS=ON.")
  endif()
endif()
# Two packages of one commit, the Debian package or the Windows ZIP, are the
# same bytes: the files' times are the last commit's, unless
# SOURCE_DATE_EPOCH says otherwise.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${CPACK_QUENDROLVAST_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_status ERROR_QUIET)
  if(git_status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
  else()
    message(WARNING "No git history and no SOURCE_DATE_EPOCH: the package's time stamps are today's.")
  endif()
endif()
