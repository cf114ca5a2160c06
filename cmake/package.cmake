# The Debian package, made by CPack from the install rules (cmake/install.cmake):
#   cpack --config <build>/CPackConfig.cmake   (scripts/package does it, into build/packages)
# Its dependencies are computed from the programs' shared libraries by dpkg-shlibdeps.

# Debian wants a changelog and a copyright file in the package's documents; the
# changelog gzip -9n like the manual pages.
set(changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  COMMENT "Compressing the changelog")
add_custom_target(ventra_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(VENTRA_PACKAGE_MAINTAINER "Ventra tester maintainers <ventra-tester@example.org>"
  CACHE STRING "The Debian package's Maintainer field: Name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ventra-tester)
set(CPACK_PACKAGE_VERSION ${VENTRA_VERSION})
set(CPACK_PACKAGE_VENDOR "Ventra tester maintainers")
set(CPACK_PACKAGE_CONTACT ${VENTRA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial-line tester for Orvel Ventra fuel dispenser controllers")
# One line of the extended description a line here: CPack does not wrap them.
set(CPACK_PACKAGE_DESCRIPTION "The Ventra tester checks an Orvel Ventra device: a serial-line unit that
answers questions about the fuel dispensers (pumps and hoses) attached to it.
The technician picks the serial port and its settings, a device address pair
and a function from the menu, and watches the replies laid out pump by pump on
an 80 x 30 character screen, while the status line shows the settings and the
traffic.

This package holds ventra-tester, the tester in a terminal (ncurses), and
ventra-sim, a simulated Ventra device on a pseudo-terminal or a serial port,
for trying the tester without a device and for testing it against faults on
the line.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VENTRA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Files 0644 and directories 0755 whatever the umask of the machine that builds.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
