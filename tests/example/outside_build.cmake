# The installed runtime as a mod author's own project uses it: `cmake --install` of this build into
# a folder of the build tree, the example configured and built there as a project of its own (the
# toolchain file of the installed tree alone, which finds the CMake package beside it, nothing of
# this build), and the DLL it made loaded into the stand-in client, where it starts, counts and
# stops.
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

run("configuring the example" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/find_counter -B ${work}/build -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=${prefix}/lib/cmake/bfmod/mingw-w64.cmake)
file(STRINGS ${work}/build/CMakeCache.txt found REGEX "^bfmod_DIR:")
if(NOT found STREQUAL "bfmod_DIR:PATH=${prefix}/lib/cmake/bfmod")
  message(FATAL_ERROR "the example found another bfmod: ${found}")
endif()
run("building the example" ${CMAKE_COMMAND} --build ${work}/build)

# Windows paths of the same files (Wine's drive Z: is the root).
function(windows_path variable path)
  string(REPLACE "/" "\\" path "${path}")
  set(${variable} "Z:${path}" PARENT_SCOPE)
endfunction()
windows_path(tmp ${work}/tmp/)
windows_path(root ${work})
windows_path(dll ${work}/build/find_counter.dll)
windows_path(script ${work}/session.txt)
file(WRITE ${work}/session.txt
  "env TMP=${tmp}\nenv TEMP=${tmp}\nenv LOCALAPPDATA=${root}\nenv APPDATA=${root}\nload ${dll}\nwait-start\n"
  "wait-log find_counter: counting\nbody new\nfind 1 0 0 0\nfind 1 0 0 0\nshutdown\nunload\n")
run("the stand-in" ${SOURCE_DIR}/scripts/wine-run.sh ${BUILD_DIR}/wineprefix ${BUILD_DIR}/bin/brinefold64.exe
    --script ${script})
set(expected "env TMP\nenv TEMP\nenv LOCALAPPDATA\nenv APPDATA\nload find_counter ok\nstatus find_counter 0 running\n"
             "wait-log ok\nbody 1\nfind 1 0 0 0 none\nfind 1 0 0 0 none\nshutdown find_counter 0\nunload find_counter\n")
string(CONCAT expected ${expected})
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "the stand-in printed:\n${output}\ninstead of:\n${expected}")
endif()
file(READ ${work}/tmp/brinefold_mods.log log)
string(FIND "${log}" "] find_counter: detour removed after 2 calls of part_find\n" at)
if(at LESS 0)
  message(FATAL_ERROR "the example's log:\n${log}")
endif()
message(STATUS "the example built against the installed runtime ran in the stand-in")
