# What an install holds besides the programs (their rules are in program()):
# the udev rule, the man pages, the documentation.
install(FILES docs/udev/${UDEV_RULE_FILE} DESTINATION ${UDEV_RULES_DIR})

# Man pages go in gzip-compressed, as man-db expects; -n keeps the archive
# free of names and times, so that the same page gives the same file.
find_program(GZIP gzip REQUIRED)
set(MAN_PAGES kelvask.1 morrunde.1 zarvik.1 quendrolvast-stations.1)
set(man_outputs)
# Make, unlike Ninja, does not create the directory of a rule's output.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
foreach(page IN LISTS MAN_PAGES)
  set(source ${CMAKE_SOURCE_DIR}/docs/man/${page})
  set(output ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing man page ${page}")
  list(APPEND man_outputs ${output})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_outputs})
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# docs/ without what is installed elsewhere (the rule, the man sources).
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} PATTERN man EXCLUDE PATTERN udev EXCLUDE)
install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
