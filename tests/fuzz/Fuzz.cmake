# libFuzzer targets, built only on request and only with clang:
#   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DKS_FUZZ=ON -DKS_SANITIZE=ON -DKS_TESTS=OFF
option(KS_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(KS_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KS_FUZZ needs clang (libFuzzer)")
  endif()
  # ctest replays each target's corpus (tests/fuzz/CMakeLists.txt).
  enable_testing()
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/fuzz ${CMAKE_BINARY_DIR}/tests/fuzz)
endif()
