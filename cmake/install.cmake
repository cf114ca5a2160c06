# What `cmake --install` puts where (GNUInstallDirs, so CMAKE_INSTALL_PREFIX and DESTDIR
# are honoured): the two Linux programs in bin/, their manual pages in share/man/man1/,
# the README, the operator's guide and the protocol description in share/doc/ventra-tester/.
# The Debian package (cmake/package.cmake) is made from the same rules. Included once from
# the top level.
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)
if(CMAKE_CROSSCOMPILING OR NOT TARGET ventra-tester OR NOT TARGET ventra-sim)
  return()  # the Windows programs travel in the zip that scripts/package makes
endif()
# The documents go under the package's name, not the CMake project's (ventra_tester).
set(CMAKE_INSTALL_DOCDIR share/doc/ventra-tester CACHE PATH "Documentation (DATAROOTDIR/doc/ventra-tester)")
include(GNUInstallDirs)

install(TARGETS ventra-tester ventra-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (--strip, and the package) also drops the compilers' .comment notes,
# as Debian's own packaging does.
if(CMAKE_OBJCOPY)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  foreach(program ventra-tester ventra-sim)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
  endforeach()
endif()")
endif()

# The manual pages, with the version filled in; gzip -9n as Debian wants them (no name or
# time stamp inside, so the same pages give the same bytes).
option(VENTRA_GZIP_MANUALS "Install the manual pages compressed with gzip" ON)
find_program(VENTRA_GZIP gzip)
set(manual_dir ${CMAKE_BINARY_DIR}/man)
set(manuals)
foreach(page IN ITEMS ventra-tester.1 ventra-sim.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.in ${manual_dir}/${page} @ONLY)
  if(VENTRA_GZIP_MANUALS AND VENTRA_GZIP)
    add_custom_command(OUTPUT ${manual_dir}/${page}.gz
      COMMAND ${VENTRA_GZIP} -9n -c ${manual_dir}/${page} > ${manual_dir}/${page}.gz
      DEPENDS ${manual_dir}/${page}
      COMMENT "Compressing the manual page ${page}")
    list(APPEND manuals ${manual_dir}/${page}.gz)
  else()
    list(APPEND manuals ${manual_dir}/${page})
  endif()
endforeach()
add_custom_target(ventra_manuals ALL DEPENDS ${manuals})
install(FILES ${manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The README, the operator's guide and the protocol, laid out as in the source tree so that
# their links to each other and to the picture of the Windows window still lead somewhere.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/docs/protocol.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/docs/images/windows-window.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/images)

# The manual pages against the programs' --help, and without warnings from groff (and
# from mandoc where it is installed).
if(VENTRA_TESTS)
  add_test(NAME manual_pages
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/docs/manual_pages.sh
            $<TARGET_FILE:ventra-tester> ${manual_dir}/ventra-tester.1
            $<TARGET_FILE:ventra-sim> ${manual_dir}/ventra-sim.1)
  set_tests_properties(manual_pages PROPERTIES LABELS docs)
  # The worked examples of program output in the README, the documents and the manual pages,
  # against the programs (tests/docs/examples.py: the kinds of example and how each is checked);
  # and the checker against a document of stale examples, every one of which it must reject.
  set(doc_examples ${PROJECT_SOURCE_DIR}/tests/docs/examples.py
      --tester $<TARGET_FILE:ventra-tester> --sim $<TARGET_FILE:ventra-sim>)
  add_test(NAME doc_examples COMMAND python3 ${doc_examples} --root ${PROJECT_SOURCE_DIR})
  add_test(NAME doc_examples_check_rejects_stale
    COMMAND python3 ${doc_examples} --expect-stale ${PROJECT_SOURCE_DIR}/tests/docs/stale_examples.md)
  set_tests_properties(doc_examples doc_examples_check_rejects_stale PROPERTIES LABELS docs TIMEOUT 120)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
