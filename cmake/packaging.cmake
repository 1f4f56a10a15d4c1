# The packages: a .deb on Debian and its kin, a zip of the static .exe files
# for Windows. `cpack --preset release` (or windows-release) builds them.
set(CPACK_PACKAGE_NAME quentrax)
set(CPACK_PACKAGE_VENDOR "The QUENTRAX and TORMAVEL developers")
set(CPACK_PACKAGE_CONTACT "The QUENTRAX and TORMAVEL developers <quentrax@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "External file-transfer protocols QUENTRAX and TORMAVEL for bulletin-board hosts")
set(CPACK_PACKAGE_DESCRIPTION
    "QUENTRAX (Zmodem) and TORMAVEL (Ymodem-G) are started by a bulletin-board\n\
host as its external file-transfer protocol: they read the host's control\n\
file, run DSZ's command line and write the result log the host reads. On\n\
POSIX they come with comshell, which runs the DOS command lines, and dsz,\n\
which carries DSZ's command lines out with lrzsz.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION comm)
  # dsz hands every transfer to lrzsz; the libraries come from dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS lrzsz)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# What Debian asks of every package beside the programs: the copyright file
# and the changelog in the documentation directory, and, for the static
# programs, the reason lintian is told to let them be.
if(NOT WIN32)
  set(debian_directory ${CMAKE_BINARY_DIR}/debian)
  add_custom_command(OUTPUT ${debian_directory}/copyright ${debian_directory}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${debian_directory}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIRECTORY=${CMAKE_SOURCE_DIR}
            -DOUTPUT_DIRECTORY=${debian_directory} -DVERSION=${PROJECT_VERSION}
            -DMAINTAINER=${CPACK_PACKAGE_CONTACT} -P ${CMAKE_CURRENT_LIST_DIR}/debian-files.cmake
    COMMAND gzip -9 -n -f ${debian_directory}/changelog
    DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/CHANGELOG.md
            ${CMAKE_CURRENT_LIST_DIR}/debian-files.cmake
    VERBATIM)
  add_custom_target(debian_files ALL
    DEPENDS ${debian_directory}/copyright ${debian_directory}/changelog.gz)
  install(FILES ${debian_directory}/copyright ${debian_directory}/changelog.gz
    DESTINATION ${DOCUMENT_INSTALL_DIRECTORY})
  if(QUENTRAX_STATIC_LINK)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME quentrax)
  endif()
endif()
include(CPack)
