# Warning flags for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion)
if(VELMO_WERROR)
  add_compile_options(-Werror)
endif()
