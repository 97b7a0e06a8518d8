// The owner of the test programs' precompiled header (tests/CMakeLists.txt):
// compiled with their options, it holds no code of its own.
