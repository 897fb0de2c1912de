# Leptonica, the image library behind the document clean-up, as the target
# velmo::leptonica. A native build takes it from its pkg-config file
# (libleptonica-dev). That dev package has no Multi-Arch field, so its builds
# for two architectures cannot be installed side by side: a cross build
# takes the headers of the build machine's dev package, which are the same
# for every architecture of the Debian release (fixed-size types, one byte
# order, the same features built in; scripts/check-leptonica-headers.sh
# compares the layouts both compilers see), and links the target's runtime
# library (liblept5:arm64) by its path.
pkg_check_modules(LEPT QUIET IMPORTED_TARGET GLOBAL lept)
if(LEPT_FOUND)
  add_library(velmo::leptonica ALIAS PkgConfig::LEPT)
else()
  find_path(VELMO_LEPT_INCLUDE_DIR allheaders.h PATHS /usr/include/leptonica
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_file(VELMO_LEPT_LIBRARY liblept.so.5 PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VELMO_LEPT_INCLUDE_DIR OR NOT VELMO_LEPT_LIBRARY)
    message(FATAL_ERROR "Leptonica not found: install libleptonica-dev, and for a cross "
      "build the target's runtime (liblept5:arm64); scripts/install-deps.sh does both")
  endif()
  add_library(velmo_leptonica_runtime SHARED IMPORTED GLOBAL)
  set_target_properties(velmo_leptonica_runtime PROPERTIES
    IMPORTED_LOCATION ${VELMO_LEPT_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${VELMO_LEPT_INCLUDE_DIR})
  add_library(velmo::leptonica ALIAS velmo_leptonica_runtime)
endif()
