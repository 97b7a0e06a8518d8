# cmake -P script: install the sdk component of BUILD_DIR into WORK_DIR/prefix,
# then configure, build and run the consumer project in CONSUMER_DIR against it.
foreach(var BUILD_DIR WORK_DIR CONSUMER_DIR LIBDIR GENERATOR CXX_COMPILER)
  if(NOT ${var})
    message(FATAL_ERROR "install_and_consume.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" --component sdk
  COMMAND_ERROR_IS_FATAL ANY)

foreach(file
    "${LIBDIR}/cmake/zoderavi-sdk/zoderavi-sdk-config.cmake"
    "${LIBDIR}/cmake/zoderavi-sdk/zoderavi-sdk-config-version.cmake"
    "${LIBDIR}/cmake/zoderavi-sdk/zoderavi-sdk-targets.cmake"
    "include/zoderavi/zoderavi.h"
    "include/zoderavi/api_client.h"
    "include/zoderavi/runtime/json_inl.h"
    "include/zoderavi/model/model_dto_job_status.h")
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The package asks for the library's own dependencies and nothing else: not
# libcurl, nor any of the plugin's.
set(configure_args -S "${CONSUMER_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
  "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  -DCMAKE_DISABLE_FIND_PACKAGE_CURL=ON -DCMAKE_DISABLE_FIND_PACKAGE_gRPC=ON -DCMAKE_DISABLE_FIND_PACKAGE_Protobuf=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_msgpack=ON
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
if(MAKE_PROGRAM)
  list(APPEND configure_args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
if(BUILD_TYPE)
  list(APPEND configure_args "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" ${configure_args} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}/build" COMMAND_ERROR_IS_FATAL ANY)

execute_process(COMMAND "${WORK_DIR}/build/sdk_consumer"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(want "{\"hostname\":\"h1\",\"role\":\"worker\"}\ncanceled: Get \"http://127.0.0.1:9/api/v1/healthz\": context canceled\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL want)
  message(FATAL_ERROR "sdk_consumer exited with ${rc}\n--- stdout\n${out}--- want\n${want}--- stderr\n${err}")
endif()
message(STATUS "sdk_consumer built against ${prefix} and ran")
