# Install rules and the Debian package: the programs (the gateway, the
# inspection tool, the data generator) in bin/, their manual
# pages in share/man/man1/ (gzip-compressed as Debian wants them, when gzip
# is there), the copyright, changelog and examples (a FIDO.NET for WWIV 4
# and one for WWIV 5, a cron and a logrotate snippet) in share/doc/zantor/,
# and `cpack -G DEB` building zantor_1.00_<arch>.deb.

set(ZANTOR_MAN_PAGES zantor.1)

install(TARGETS zantor DESTINATION bin)
if(TARGET zantor-dump)
  install(TARGETS zantor-dump DESTINATION bin)
  list(APPEND ZANTOR_MAN_PAGES zantor-dump.1)
endif()
# The other pages name zantor-gen, so `man zantor-gen` must find it.
if(TARGET zantor-gen)
  install(TARGETS zantor-gen DESTINATION bin)
  list(APPEND ZANTOR_MAN_PAGES zantor-gen.1)
endif()

find_program(ZANTOR_GZIP gzip)
set(man_files)
foreach(page ${ZANTOR_MAN_PAGES})
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  if(ZANTOR_GZIP)
    set(packed ${PROJECT_BINARY_DIR}/man/${page}.gz)
    # -n keeps the name and time out of the archive, so the package is the
    # same from one build to the next.
    add_custom_command(OUTPUT ${packed}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                       COMMAND ${ZANTOR_GZIP} -9 -n -c ${source} > ${packed}
                       DEPENDS ${source} VERBATIM)
    list(APPEND man_files ${packed})
  else()
    list(APPEND man_files ${source})
  endif()
endforeach()
if(ZANTOR_GZIP)
  add_custom_target(zantor_man ALL DEPENDS ${man_files})
endif()
install(FILES ${man_files} DESTINATION share/man/man1)

set(doc_dir share/doc/zantor)
set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
if(ZANTOR_GZIP)
  set(packed_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(OUTPUT ${packed_changelog}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
                     COMMAND ${ZANTOR_GZIP} -9 -n -c ${changelog} > ${packed_changelog}
                     DEPENDS ${changelog} VERBATIM)
  add_custom_target(zantor_changelog ALL DEPENDS ${packed_changelog})
  install(FILES ${packed_changelog} DESTINATION ${doc_dir})
else()
  install(FILES ${changelog} DESTINATION ${doc_dir})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/examples/FIDO.NET DESTINATION ${doc_dir}/examples
        RENAME FIDO.NET.wwiv4)
install(FILES ${PROJECT_SOURCE_DIR}/examples/wwiv5/FIDO.NET DESTINATION ${doc_dir}/examples
        RENAME FIDO.NET.wwiv5)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zantor.cron
              ${PROJECT_SOURCE_DIR}/packaging/zantor.logrotate
        DESTINATION ${doc_dir}/examples)

set(ZANTOR_MAINTAINER "Zantor maintainers <zantor@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zantor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zantor")
set(CPACK_PACKAGE_CONTACT "${ZANTOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "batch message gateway between WWIV network mail and FidoNet message areas")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Zantor carries messages between the network mail of a WWIV bulletin-board\nsystem and FidoNet message areas kept as FTS-0001 stored messages (*.MSG).\nOne run imports new FidoNet messages into a WWIV inbound packet, exports\nWWIV posts and e-mail into numbered stored messages, prints a listing of\nwhat it carried and keeps weekly traffic statistics. zantor-dump shows\nevery file of the gateway in readable form or as JSON.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZANTOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debian ships programs without their debugging sections.
set(CPACK_STRIP_FILES ON)
find_program(ZANTOR_SHLIBDEPS dpkg-shlibdeps)
if(ZANTOR_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libarchive13")
endif()
include(CPack)
