# The client library's own dependencies.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Boost 1.74 REQUIRED)            # header-only: Beast's HTTP parser (target Boost::headers)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(pugixml REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
if(ZODERAVI_SDK_ONLY)
  return()
endif()

# The plugin's, the stand-in's and the tests'.
find_package(msgpack CONFIG REQUIRED)        # target msgpackc-cxx
find_package(Protobuf REQUIRED)
find_package(gRPC CONFIG REQUIRED)           # targets gRPC::grpc++, gRPC::grpc_cpp_plugin
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)  # Debian builds it as a shared library

# mbedTLS makes the plugin's certificate before the handshake line (see
# internal/tfplugin/tls_certificate.cpp); Debian ships it without a CMake
# package or pkg-config file.
find_path(MBEDTLS_INCLUDE_DIR mbedtls/x509_crt.h REQUIRED)
foreach(lib mbedx509 mbedcrypto)
  find_library(MBEDTLS_${lib}_LIBRARY ${lib} REQUIRED)
  add_library(MbedTLS::${lib} UNKNOWN IMPORTED)
  set_target_properties(MbedTLS::${lib} PROPERTIES
    IMPORTED_LOCATION ${MBEDTLS_${lib}_LIBRARY} INTERFACE_INCLUDE_DIRECTORIES ${MBEDTLS_INCLUDE_DIR})
endforeach()
set_property(TARGET MbedTLS::mbedx509 PROPERTY INTERFACE_LINK_LIBRARIES MbedTLS::mbedcrypto)
