# cmake -P script: runs the install recipe of docs/sdk.md word for word, in a
# copy of the sources in WORK_DIR, with the plugin's dependencies (gRPC,
# protobuf, msgpack, cpp-httplib) out of reach; checks that only the client
# library was installed, builds and runs the consumer program against it
# (install_and_consume.cmake), and builds the README's example program.
foreach(var SOURCE_DIR WORK_DIR CONSUMER_DIR LIBDIR GENERATOR CXX_COMPILER)
  if(NOT ${var})
    message(FATAL_ERROR "sdk_only.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/bin" "${WORK_DIR}/src")

# The guide's one shell block: the recipe.
file(READ "${SOURCE_DIR}/docs/sdk.md" guide)
string(REGEX MATCHALL "```sh\n[^`]*```" recipes "${guide}")
list(LENGTH recipes count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "docs/sdk.md has ${count} sh blocks; the install recipe must be the only one")
endif()
string(REGEX REPLACE "^```sh\n(.*)```$" "\\1" recipe "${recipes}")
file(WRITE "${WORK_DIR}/recipe.sh" "${recipe}")

# The sources as a checkout holds them, without any build folder.
execute_process(COMMAND git ls-files -z --cached --others --exclude-standard
    COMMAND tar --null --ignore-failed-read -T - -cf -
    COMMAND tar -xf - -C "${WORK_DIR}/src"
  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE copied ERROR_QUIET)
if(NOT copied EQUAL 0 OR NOT EXISTS "${WORK_DIR}/src/CMakeLists.txt")
  file(COPY "${SOURCE_DIR}/" DESTINATION "${WORK_DIR}/src"
    PATTERN ".git" EXCLUDE PATTERN ".tools" EXCLUDE REGEX "/build(/|$)" EXCLUDE)
endif()

# What the recipe cannot say, it learns from its environment: a pkg-config
# that knows no cpp-httplib, and a toolchain file that hides the other
# dependencies of the plugin and picks the project's compiler and warnings.
find_program(real_pkg_config pkg-config REQUIRED)
file(WRITE "${WORK_DIR}/bin/pkg-config"
  "#!/bin/sh\ncase \" $* \" in *cpp-httplib*) exit 1 ;; esac\nexec \"${real_pkg_config}\" \"$@\"\n")
file(CHMOD "${WORK_DIR}/bin/pkg-config" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE "${WORK_DIR}/isolation.cmake" "set(CMAKE_CXX_COMPILER \"${CXX_COMPILER}\")
foreach(package gRPC Protobuf msgpack)
  set(CMAKE_DISABLE_FIND_PACKAGE_\${package} ON CACHE BOOL \"\")
endforeach()
set(ZODERAVI_WERROR ON CACHE BOOL \"\")
")
set(destdir "${WORK_DIR}/dest")
# ccache sees the same relative paths from any copy of the sources, so the
# recipe's build is compiled once for every configuration that runs it.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env
    "PATH=${WORK_DIR}/bin:$ENV{PATH}" "CMAKE_TOOLCHAIN_FILE=${WORK_DIR}/isolation.cmake" "DESTDIR=${destdir}"
    "CMAKE_BUILD_PARALLEL_LEVEL=3" "CCACHE_BASEDIR=${WORK_DIR}/src" "CCACHE_NOHASHDIR=1"
    bash -euxo pipefail "${WORK_DIR}/recipe.sh"
  WORKING_DIRECTORY "${WORK_DIR}/src" COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "--prefix ([^ \n]+)" prefix_arg "${recipe}")
set(build "${WORK_DIR}/src/build")

# A plain install holds the library and its package, nothing of the plugin.
set(prefix "${destdir}${CMAKE_MATCH_1}")
if(NOT CMAKE_MATCH_1 OR NOT EXISTS "${prefix}")
  message(FATAL_ERROR "the recipe installed nothing under its --prefix (${prefix})")
endif()
file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
foreach(file ${installed})
  if(NOT file MATCHES "^(include/zoderavi/|${LIBDIR}/libzoderavi_sdk\\.|${LIBDIR}/cmake/zoderavi-sdk/)")
    message(FATAL_ERROR "the client library's install holds ${file}")
  endif()
endforeach()
if(EXISTS "${build}/terraform-provider-zoderavi")
  message(FATAL_ERROR "the plugin was built")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}"
    "-DBUILD_DIR=${build}" "-DWORK_DIR=${WORK_DIR}/consumer" "-DCONSUMER_DIR=${CONSUMER_DIR}" "-DLIBDIR=${LIBDIR}"
    "-DGENERATOR=${GENERATOR}" "-DMAKE_PROGRAM=${MAKE_PROGRAM}" "-DCXX_COMPILER=${CXX_COMPILER}"
    "-DBUILD_TYPE=${BUILD_TYPE}" "-DCXX_FLAGS=${CXX_FLAGS}" "-DLINK_FLAGS=${LINK_FLAGS}"
    -P "${CMAKE_CURRENT_LIST_DIR}/install_and_consume.cmake"
  COMMAND_ERROR_IS_FATAL ANY)

# The README's program (its one C++ block) compiles against the installed library.
file(READ "${SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "```cpp\n" begin)
if(begin LESS 0)
  message(FATAL_ERROR "README.md has no C++ program")
endif()
math(EXPR begin "${begin} + 7")
string(SUBSTRING "${readme}" ${begin} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} program)
set(readme_dir "${WORK_DIR}/readme-program")
file(WRITE "${readme_dir}/main.cpp" "${program}")
file(WRITE "${readme_dir}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(readme_program LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(zoderavi-sdk 1.0 REQUIRED)
add_executable(app main.cpp)
target_compile_options(app PRIVATE -Wall -Wextra -Werror)
target_link_libraries(app PRIVATE zoderavi::sdk)
")
set(program_args -S "${readme_dir}" -B "${readme_dir}/build" -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${prefix}"
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
if(MAKE_PROGRAM)
  list(APPEND program_args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" ${program_args} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${readme_dir}/build" COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "the client library alone configured, built, installed and used; the README's program builds")
