# The self-contained release binary, release/terraform-provider-zoderavi: the
# same objects and archives as the development binary, linked with every
# library static except the C library's (libc, libm, libpthread, libdl, the
# loader), and stripped. cmake/link_static.py swaps the shared libraries of the
# link line for their static archives, so the rest of the build is shared with
# the development configuration and compiled once.
#
# The C library it is linked against is Debian 11's (glibc 2.31, unpacked by
# scripts/install-sysroot): the binary then asks for no symbol version newer
# than that, and runs on any distribution with glibc 2.31 or later.
# self_contained/older_glibc*.cpp give it the few newer C library functions
# that the static libraries use.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ZODERAVI_GLIBC_FLOOR 2.31)
if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "aarch64-linux-gnu")
  set(ZODERAVI_DEBIAN_ARCH arm64)
else()
  set(ZODERAVI_DEBIAN_ARCH amd64)
endif()
set(ZODERAVI_SYSROOT_DIR "${PROJECT_SOURCE_DIR}/.tools/sysroot" CACHE PATH
  "Where scripts/install-sysroot unpacked Debian 11's C library, in debian11-<arch>")
set(ZODERAVI_RELEASE_SYSROOT "${ZODERAVI_SYSROOT_DIR}/debian11-${ZODERAVI_DEBIAN_ARCH}" CACHE PATH
  "The C library (glibc ${ZODERAVI_GLIBC_FLOOR}) the release binary is linked against; empty: this machine's")

add_library(zoderavi_older_glibc STATIC ${CMAKE_CURRENT_LIST_DIR}/self_contained/older_glibc.cpp)
target_link_libraries(zoderavi_older_glibc PUBLIC ${CMAKE_DL_LIBS})
zoderavi_warnings(zoderavi_older_glibc)

set(sysroot_libc "${ZODERAVI_RELEASE_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libc.so")
# Whether the sysroot is there is decided here, at configure time: a tree
# configured before scripts/install-sysroot ran must configure again once it
# has, or it goes on linking the release binary against this machine's C
# library. Installing a sysroot changes its folder, so the build depends on it.
if(ZODERAVI_RELEASE_SYSROOT)
  get_filename_component(sysroot_parent "${ZODERAVI_RELEASE_SYSROOT}" DIRECTORY)
  file(MAKE_DIRECTORY "${sysroot_parent}")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${sysroot_parent}")
endif()
if(NOT ZODERAVI_RELEASE_SYSROOT OR NOT EXISTS "${sysroot_libc}")
  message(WARNING "No glibc ${ZODERAVI_GLIBC_FLOOR} in ${ZODERAVI_RELEASE_SYSROOT} (scripts/install-sysroot unpacks it): "
    "the release binary is linked against this machine's C library and will not run on older ones.")
endif()

# An executable linked as the release binary is: static but for the C
# library, against the sysroot's, with the newer C library functions.
function(zoderavi_link_self_contained target)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/self_contained/older_glibc_symbols.cpp)
  target_link_libraries(${target} PRIVATE zoderavi_older_glibc)
  set_target_properties(${target} PROPERTIES
    CXX_LINKER_LAUNCHER "${Python3_EXECUTABLE};${PROJECT_SOURCE_DIR}/cmake/link_static.py")
  if(ZODERAVI_RELEASE_SYSROOT AND EXISTS "${sysroot_libc}")
    target_link_options(${target} PRIVATE --sysroot=${ZODERAVI_RELEASE_SYSROOT})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${sysroot_libc}")
  endif()
endfunction()

add_executable(terraform-provider-zoderavi-release $<TARGET_OBJECTS:zoderavi_main>
  ${CMAKE_CURRENT_LIST_DIR}/self_contained/grpc_core_count.cpp)
target_link_libraries(terraform-provider-zoderavi-release PRIVATE zoderavi_provider zoderavi_cli)
zoderavi_link_self_contained(terraform-provider-zoderavi-release)
set_target_properties(terraform-provider-zoderavi-release PROPERTIES
  OUTPUT_NAME terraform-provider-zoderavi
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/release)
# Position-dependent: the loader has no relocations to apply at every start.
# gRPC's thread pools see at most two cores (self_contained/grpc_core_count.cpp).
target_link_options(terraform-provider-zoderavi-release PRIVATE -no-pie -s -Wl,--wrap=gpr_cpu_num_cores -Wl,--wrap=gpr_cpu_current_cpu
  -Wl,-T,${CMAKE_CURRENT_LIST_DIR}/self_contained/startup_layout.ld)
zoderavi_warnings(terraform-provider-zoderavi-release)
set(ZODERAVI_RELEASE_BINARY $<TARGET_FILE:terraform-provider-zoderavi-release>)
