# Warning flags for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion)
if(VELMO_WERROR)
  add_compile_options(-Werror)
endif()
# Clang (the fuzz build) warns as GCC does: its -Wconversion also covers
# signedness, which GCC's does not in C++; and GCC's per-function optimize
# attributes (vectorising one hot loop) have no Clang counterpart, as Clang
# vectorises loops at -O2 of its own accord.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wno-sign-conversion -Wno-unknown-attributes)
endif()
