# The runtime of the Brinefold Mods family for a mod's own CMake project:
#   find_package(bfmod 1 REQUIRED)
#   target_link_libraries(my_mod PRIVATE bfmod::bfmod)
# Its libraries are 64-bit Windows code (MinGW-w64, posix threads): configure the project with
# the toolchain file next to this one, -DCMAKE_TOOLCHAIN_FILE=<prefix>/lib/cmake/bfmod/mingw-w64.cmake.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows" OR NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(bfmod_FOUND FALSE)
  set(bfmod_NOT_FOUND_MESSAGE
      "bfmod builds 64-bit Windows mods; configure with -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/bfmod-targets.cmake)
