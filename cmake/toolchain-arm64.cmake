# Cross build for arm64 (aarch64) with Debian's cross compiler and the arm64
# libraries installed through multiarch (dpkg --add-architecture arm64). The
# built programs run here through qemu-user, which finds the arm64 loader
# and libraries at their multiarch paths.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
find_program(VELMO_QEMU_AARCH64 qemu-aarch64-static qemu-aarch64)
if(VELMO_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMO_QEMU_AARCH64})
endif()
# pkg-config reads the arm64 .pc files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
