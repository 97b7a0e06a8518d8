# The self-contained release binary, release/terraform-provider-zoderavi: the
# same objects and archives as the development binary, linked with every
# library static except the C library's (libc, libm, the loader), and
# stripped. cmake/link_static.py swaps the shared libraries of the link line
# for their static archives, so the rest of the build is shared with the
# development configuration and compiled once.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_executable(terraform-provider-zoderavi-release $<TARGET_OBJECTS:zoderavi_main>
  ${CMAKE_CURRENT_LIST_DIR}/self_contained/grpc_core_count.cpp)
target_link_libraries(terraform-provider-zoderavi-release PRIVATE zoderavi_provider zoderavi_cli)
set_target_properties(terraform-provider-zoderavi-release PROPERTIES
  OUTPUT_NAME terraform-provider-zoderavi
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/release
  CXX_LINKER_LAUNCHER "${Python3_EXECUTABLE};${PROJECT_SOURCE_DIR}/cmake/link_static.py")
# Position-dependent: the loader has no relocations to apply at every start.
# gRPC's thread pools see at most two cores (self_contained/grpc_core_count.cpp).
target_link_options(terraform-provider-zoderavi-release PRIVATE -no-pie -s -Wl,--wrap=gpr_cpu_num_cores -Wl,--wrap=gpr_cpu_current_cpu
  -Wl,-T,${CMAKE_CURRENT_LIST_DIR}/self_contained/startup_layout.ld)
zoderavi_warnings(terraform-provider-zoderavi-release)
set(ZODERAVI_RELEASE_BINARY $<TARGET_FILE:terraform-provider-zoderavi-release>)
