# The Debian package (cpack -G DEB; scripts/package.sh builds it with the
# paths a package must use). The configuration files are conffiles, so dpkg
# keeps an administrator's changes; the maintainer scripts refresh udev's
# hardware database.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VELMO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SANE backend for the ORVANE LX document scanners")
set(CPACK_PACKAGE_DESCRIPTION
    "The velmo backend lets every SANE front end scan from the ORVANE LX scanners
(flatbed, document feeder, duplex feeder) over USB or an IPv4 network.
It includes velmo-discover, which finds the network scanners, and
velmo-virtual-scanner, a scanner in software for trying the driver.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build packages for its target, not for the build machine.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The dependencies, libsane1 (the dll loader) among them, come from the
# libraries' own needs; the front ends and udev are recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sane-utils, udev")
set(CPACK_STRIP_FILES ON)

configure_file(${CMAKE_SOURCE_DIR}/packaging/deb/conffiles.in
               ${CMAKE_BINARY_DIR}/packaging/deb/conffiles @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/packaging/deb/conffiles
    ${CMAKE_SOURCE_DIR}/packaging/deb/postinst
    ${CMAKE_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
