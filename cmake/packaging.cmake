# The packages: a .deb on Debian and its kin, a zip of the static .exe files
# for Windows. `cpack --preset release` (or windows-release) builds them.
set(CPACK_PACKAGE_NAME quentrax)
set(CPACK_PACKAGE_VENDOR "The QUENTRAX and TORMAVEL developers")
set(CPACK_PACKAGE_CONTACT "The QUENTRAX and TORMAVEL developers <quentrax@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "External file-transfer protocols QUENTRAX and TORMAVEL for bulletin-board hosts")
set(CPACK_PACKAGE_DESCRIPTION
    "QUENTRAX (Zmodem) and TORMAVEL (Ymodem-G) are started by a bulletin-board host as\n\
its external file-transfer protocol: they read the host's control file, run DSZ's\n\
command line and write the result log the host reads. On POSIX they come with\n\
comshell, which runs the DOS command lines, and dsz, which carries DSZ's command\n\
lines out with lrzsz.")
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
include(CPack)
