# What an install holds: the programs of cmake/programs.txt with their man
# pages, the udev rule, the documentation.
install(FILES docs/udev/${UDEV_RULE_FILE} DESTINATION ${UDEV_RULES_DIR})

# Man pages name the installed files by the paths of this build's prefix
# (configured from docs/man/), and go in gzip-compressed, as man-db expects;
# -n keeps the archive free of names and times, so that the same page gives
# the same file. Hyphens in the paths are escaped for roff.
find_program(GZIP gzip REQUIRED)
set(MAN_DIR ${CMAKE_BINARY_DIR}/man)
# Make, unlike Ninja, does not create the directory of a rule's output.
file(MAKE_DIRECTORY ${MAN_DIR})
string(REPLACE "-" "\\-" MAN_UDEV_RULE "${UDEV_RULE_PATH}")
string(REPLACE "-" "\\-" MAN_SIM_DIR "${SIM_INSTALL_FULL_DIR}")
string(REPLACE "-" "\\-" MAN_DOC_DIR "${CMAKE_INSTALL_FULL_DOCDIR}")
set(man_outputs)
# man_page(<name>): docs/man/<name>.1, configured and compressed.
function(man_page name)
  set(source ${CMAKE_SOURCE_DIR}/docs/man/${name}.1)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${name} is installed into bin/ and has no man page ${source}")
  endif()
  configure_file(${source} ${MAN_DIR}/${name}.1 @ONLY)
  set(output ${MAN_DIR}/${name}.1.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP} -9n -c ${MAN_DIR}/${name}.1 > ${output}
    DEPENDS ${MAN_DIR}/${name}.1
    COMMENT "Compressing man page ${name}.1")
  set(man_outputs ${man_outputs} ${output} PARENT_SCOPE)
endfunction()

file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/programs.txt program_lines REGEX "^[^#]")
foreach(line IN LISTS program_lines)
  string(REGEX MATCHALL "[^ \t]+" places "${line}")
  list(POP_FRONT places name)
  if(libusb IN_LIST places AND QUENDROLVAST_D2XX)
    continue()
  endif()
  if(bin IN_LIST places)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    man_page(${name})
  endif()
  if(sim IN_LIST places)
    if(TARGET ${name}_sim)
      install(TARGETS ${name}_sim RUNTIME DESTINATION ${SIM_INSTALL_DIR})
    else()
      install(TARGETS ${name} RUNTIME DESTINATION ${SIM_INSTALL_DIR})
    endif()
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_outputs})
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# docs/ without what is installed elsewhere (the rule, the man sources).
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} PATTERN man EXCLUDE PATTERN udev EXCLUDE)
install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
