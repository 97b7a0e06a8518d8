# cmake -P script: configures this project with ZODERAVI_SDK_ONLY=ON in
# WORK_DIR while gRPC, protobuf, msgpack and cpp-httplib cannot be
# found, builds and installs it, checks that only the client library was
# installed, builds and runs the consumer program against it
# (install_and_consume.cmake), and builds the README's example program.
foreach(var SOURCE_DIR WORK_DIR CONSUMER_DIR LIBDIR GENERATOR CXX_COMPILER)
  if(NOT ${var})
    message(FATAL_ERROR "sdk_only.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# pkg-config that knows no cpp-httplib, so that needing it fails the configure.
find_program(real_pkg_config pkg-config REQUIRED)
file(WRITE "${WORK_DIR}/pkg-config"
  "#!/bin/sh\ncase \" $* \" in *cpp-httplib*) exit 1 ;; esac\nexec \"${real_pkg_config}\" \"$@\"\n")
file(CHMOD "${WORK_DIR}/pkg-config" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(build "${WORK_DIR}/build")
set(configure_args -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
  -DZODERAVI_SDK_ONLY=ON -DZODERAVI_WERROR=ON
  "-DPKG_CONFIG_EXECUTABLE=${WORK_DIR}/pkg-config"
  -DCMAKE_DISABLE_FIND_PACKAGE_gRPC=ON -DCMAKE_DISABLE_FIND_PACKAGE_Protobuf=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_msgpack=ON
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
if(MAKE_PROGRAM)
  list(APPEND configure_args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
if(BUILD_TYPE)
  list(APPEND configure_args "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
endif()
if(SANITIZE)
  list(APPEND configure_args "-DZODERAVI_SANITIZE=${SANITIZE}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" ${configure_args} COMMAND_ERROR_IS_FATAL ANY)
# As many compilers as the rest of the build is allowed; ccache (without the
# build folder in its hash) makes a repeated run cheap.
set(ENV{CCACHE_NOHASHDIR} 1)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" --parallel 4 COMMAND_ERROR_IS_FATAL ANY)

# A plain install holds the library and its package, nothing of the plugin.
set(prefix "${WORK_DIR}/all")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${build}" --prefix "${prefix}" COMMAND_ERROR_IS_FATAL ANY)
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
