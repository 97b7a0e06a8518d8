# Cross-builds the release binary for linux_arm64 on a Debian amd64 machine:
# Debian's cross compiler (package g++-aarch64-linux-gnu) and the arm64
# multiarch packages of the libraries (scripts/bootstrap installs both). The
# build machine's own protoc and grpc_cpp_plugin generate the code.
#   cmake -S . -B build/release/linux_arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux_arm64.cmake ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Libraries and packages from the arm64 folders only; programs from this machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
