# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Installed with the runtime of the family (<prefix>/lib/cmake/bfmod, beside its CMake package), the
# file also tells find_package(bfmod) where that prefix is, so that a mod's project needs no
# CMAKE_PREFIX_PATH; a prefix given there is searched first.
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/bfmod-targets.cmake")
  get_filename_component(_bfmod_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  list(APPEND CMAKE_PREFIX_PATH "${_bfmod_prefix}")
  unset(_bfmod_prefix)
endif()
