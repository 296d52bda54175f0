# The installed runtime as a mod author's own project uses it: `cmake --install` of this build into
# a folder of the build tree, each example (find_counter, and first_hook of the README's "Your
# first hook") configured and built there as a project of its own (the toolchain file of the
# installed tree alone, which finds the CMake package beside it, nothing of this build), and the
# DLL it made loaded into the stand-in client, where it starts, counts and stops.
#   cmake -DBUILD_DIR=<build tree> -DSOURCE_DIR=<source tree> -P outside_build.cmake
cmake_minimum_required(VERSION 3.25)
set(work ${BUILD_DIR}/sdk-test)
set(prefix ${work}/prefix)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/tmp)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${what} failed (${code}):\n${out}")
  endif()
  string(REPLACE "\r" "" out "${out}")
  set(output "${out}" PARENT_SCOPE)
endfunction()

run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The installed headers are the public ones alone: those that bfmod.h includes, and every header
# that one of them includes is among them (none of the engine's or the runtime's own).
set(include ${prefix}/include/bfmod)
file(STRINGS ${include}/bfmod.h public REGEX "^#include \"")
list(TRANSFORM public REPLACE "^#include \"([^\"]+)\".*" "\\1")
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${include} ${include}/*)
list(REMOVE_ITEM installed bfmod.h)
list(SORT installed)
set(listed ${public})
list(SORT listed)
if(NOT installed STREQUAL listed)
  message(FATAL_ERROR "the SDK installs ${installed}\ninstead of the headers bfmod.h includes: ${listed}")
endif()
foreach(header ${installed})
  file(STRINGS ${include}/${header} included REGEX "^#include \"")
  list(TRANSFORM included REPLACE "^#include \"([^\"]+)\".*" "\\1")
  foreach(other ${included})
    if(NOT other IN_LIST public)
      message(FATAL_ERROR "the public ${header} includes ${other}, which the SDK does not ship")
    endif()
  endforeach()
endforeach()

# Each example as a project of its own, in its own build folder.
function(build_example name)
  run("configuring ${name}" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/${name} -B ${work}/${name} -G Ninja
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=${prefix}/lib/cmake/bfmod/mingw-w64.cmake)
  file(STRINGS ${work}/${name}/CMakeCache.txt found REGEX "^bfmod_DIR:")
  if(NOT found STREQUAL "bfmod_DIR:PATH=${prefix}/lib/cmake/bfmod")
    message(FATAL_ERROR "${name} found another bfmod: ${found}")
  endif()
  run("building ${name}" ${CMAKE_COMMAND} --build ${work}/${name})
endfunction()
build_example(find_counter)
build_example(first_hook)

# Windows paths of the same files (Wine's drive Z: is the root).
function(windows_path variable path)
  string(REPLACE "/" "\\" path "${path}")
  set(${variable} "Z:${path}" PARENT_SCOPE)
endfunction()
windows_path(tmp ${work}/tmp/)
windows_path(root ${work})
set(prelude "env TMP=${tmp}\nenv TEMP=${tmp}\nenv LOCALAPPDATA=${root}\nenv APPDATA=${root}\n")
set(prelude_echo "env TMP\nenv TEMP\nenv LOCALAPPDATA\nenv APPDATA\n")

# run_example(NAME SCRIPT EXPECTED LOG_LINE): the DLL that NAME's build made, loaded into the
# stand-in client with the script's lines after its load and start; the driver must print
# EXPECTED after its load line, and the log must hold LOG_LINE.
function(run_example name script expected log_line)
  windows_path(dll ${work}/${name}/${name}.dll)
  windows_path(script_path ${work}/${name}-session.txt)
  file(REMOVE ${work}/tmp/brinefold_mods.log)
  file(WRITE ${work}/${name}-session.txt "${prelude}load ${dll}\nwait-start\n${script}")
  run("the stand-in with ${name}" ${SOURCE_DIR}/scripts/wine-run.sh ${BUILD_DIR}/wineprefix
      ${BUILD_DIR}/bin/brinefold64.exe --script ${script_path})
  string(CONCAT want "${prelude_echo}load ${name} ok\nstatus ${name} 0 running\n" "${expected}")
  if(NOT output STREQUAL want)
    message(FATAL_ERROR "the stand-in with ${name} printed:\n${output}\ninstead of:\n${want}")
  endif()
  file(READ ${work}/tmp/brinefold_mods.log log)
  string(FIND "${log}" "] ${name}: ${log_line}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "${name}'s log:\n${log}")
  endif()
endfunction()

run_example(find_counter
  "wait-log find_counter: counting\nbody new\nfind 1 0 0 0\nfind 1 0 0 0\nshutdown\nunload\n"
  "wait-log ok\nbody 1\nfind 1 0 0 0 none\nfind 1 0 0 0 none\nshutdown find_counter 0\nunload find_counter\n"
  "detour removed after 2 calls of part_find")
run_example(first_hook
  "wait-log first_hook: watching\nbody new\nfind 1 5 6 7\nfind 1 -2 3 -4\nshutdown\nunload\n"
  "wait-log ok\nbody 1\nfind 1 5 6 7 none\nfind 1 -2 3 -4 none\nshutdown first_hook 0\nunload first_hook\n"
  "2 calls of part_find, the last one at cell -2 3 -4; callback removed")
message(STATUS "the examples built against the installed runtime ran in the stand-in")
