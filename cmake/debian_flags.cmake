# The Debian package's programs are compiled and linked with dpkg-buildflags'
# flags, as Debian builds its own packages, with every hardening feature
# (bindnow too). They are read here because CMake never reads CPPFLAGS (where
# _FORTIFY_SOURCE is) and reads CXXFLAGS and LDFLAGS only at a build
# directory's first configure. dpkg-buildflags maps the source directory to
# "." in the debug information; the build directory is mapped to "." after
# it (the last map that matches wins), so that two builds of one commit in
# different directories give the same programs.
option(DEBIAN_BUILD_FLAGS "Compile and link with dpkg-buildflags' flags, hardening=+all (the Debian package)" OFF)
if(DEBIAN_BUILD_FLAGS)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(DEBIAN_${kind} UNIX_COMMAND "${flags}")
  endforeach()
  add_compile_options(${DEBIAN_CPPFLAGS} ${DEBIAN_CXXFLAGS} -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
  add_link_options(${DEBIAN_LDFLAGS})
endif()
