# Installation as a Linux desktop program.
#
#   <prefix>/lib/tabulix/         the program folder: tabulix, zorvan-server, tabulix-demo and the
#                                 libraries they load from their own folder (RPATH $ORIGIN, dlopen
#                                 by the program folder's path), so the tree works wherever it lies
#   <prefix>/bin/                 links to the two programs
#   <prefix>/share/tabulix/manual the user's manual (Markdown pages and their pictures)
#   <prefix>/share/applications, share/icons, share/man/man1, share/doc/tabulix
#   <sysconfdir>/zorvan-server/   the server's configuration; the systemd unit under lib/systemd/system
# The documents go under share/doc/tabulix, the package's name.
set(CMAKE_INSTALL_DOCDIR share/doc/tabulix CACHE PATH "Documentation folder")
include(GNUInstallDirs)

set(TABULIX_INSTALL_PROGRAM_DIR lib/tabulix)

set(_tabulix_installed_targets)
foreach(target tabulix tabulix-demo zorvan-server TRV60 ZorvanSQL60 Kelmora ZorvanCrypt FTS32)
  if(TARGET ${target})
    list(APPEND _tabulix_installed_targets ${target})
  endif()
endforeach()
install(TARGETS ${_tabulix_installed_targets}
        RUNTIME DESTINATION ${TABULIX_INSTALL_PROGRAM_DIR}
        LIBRARY DESTINATION ${TABULIX_INSTALL_PROGRAM_DIR})

# The commands on the PATH are relative links into the program folder: the programs find their
# folder through /proc/self/exe, which names the link's target.
foreach(program tabulix zorvan-server)
  if(TARGET ${program})
    install(CODE "
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(CREATE_LINK ../${TABULIX_INSTALL_PROGRAM_DIR}/${program}
           \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" SYMBOLIC)
      message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")")
  endif()
endforeach()

if(EXISTS ${CMAKE_SOURCE_DIR}/docs/manual)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/manual/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tabulix/manual)
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/docs/screenshots)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/screenshots DESTINATION ${CMAKE_INSTALL_DATADIR}/tabulix)
endif()

install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/tabulix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/tabulix.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/docs/man/tabulix.1 ${CMAKE_SOURCE_DIR}/docs/man/zorvan-server.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/server.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The server: its configuration (the example with no database named, so that the service starts
# once the administrator has added databases and users) and a systemd unit, not enabled. Both are
# written at install time: the unit names the prefix the install goes to, and the configuration
# lies under /etc for the prefix /usr and under <prefix>/etc elsewhere.
if(TARGET zorvan-server)
  file(READ ${CMAKE_SOURCE_DIR}/server/zorvan-server.conf.example _tabulix_server_conf)
  string(REGEX REPLACE "\n([A-Za-z_][A-Za-z0-9_]* *= */)" "\n# \\1" _tabulix_server_conf "${_tabulix_server_conf}")
  file(WRITE ${CMAKE_BINARY_DIR}/install/zorvan-server.conf "${_tabulix_server_conf}")
  configure_file(${CMAKE_SOURCE_DIR}/server/zorvan-server.service ${CMAKE_BINARY_DIR}/install/zorvan-server.service.in COPYONLY)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(_etc /etc)
    else()
      set(_etc \${CMAKE_INSTALL_PREFIX}/etc)
    endif()
    # file(INSTALL) puts DESTDIR in front by itself; file(WRITE) below does not.
    file(INSTALL \"${CMAKE_BINARY_DIR}/install/zorvan-server.conf\" DESTINATION \"\${_etc}/zorvan-server\"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(READ \"${CMAKE_BINARY_DIR}/install/zorvan-server.service.in\" _unit)
    string(REPLACE \"/opt/tabulix/zorvan-server\" \"\${CMAKE_INSTALL_PREFIX}/${TABULIX_INSTALL_PROGRAM_DIR}/zorvan-server\" _unit \"\${_unit}\")
    string(REPLACE \"/etc/zorvan-server/\" \"\${_etc}/zorvan-server/\" _unit \"\${_unit}\")
    file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/zorvan-server.service\" \"\${_unit}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/zorvan-server.service\")")
endif()

# The Debian package (scripts/package): everything above under /usr, the configuration under /etc.
set(CPACK_GENERATOR DEB)
# Installed with the prefix /usr into a staging DESTDIR, so the files written at install time name /usr.
set(CPACK_SET_DESTDIR ON)
# The package carries no debugging symbols (a tenth of the size).
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME tabulix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop workbench for xBase (DBF) tables, with an SQL library and a database server")
set(CPACK_PACKAGE_DESCRIPTION
    "Browse, edit, restructure, index, search, update, export and print Clipper, FoxPro and Quenta tables; query a folder of tables with SQL, locally or through the database server zorvan-server.")
set(CPACK_PACKAGE_CONTACT "Tabulix maintainers <maintainers@tabulix.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries of the program folder are the package's own: dpkg-shlibdeps finds them there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${TABULIX_INSTALL_PROGRAM_DIR})
# Qt's platform plugins (the window's connection to X or Wayland) are not a library the programs link.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, adduser, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/resources/debian/postinst ${CMAKE_SOURCE_DIR}/resources/debian/prerm
    ${CMAKE_SOURCE_DIR}/resources/debian/postrm ${CMAKE_SOURCE_DIR}/resources/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
