# QUADREL_FUZZ: the libFuzzer targets of tests/fuzz (clang only), in the
# sanitizer build. Every target gets the fuzzer's coverage so that the fuzz
# targets link the real libraries; include after Sanitizers.cmake and before
# any target is defined.
option(QUADREL_FUZZ "Build the libFuzzer targets (clang, with QUADREL_SANITIZE)" OFF)

if(QUADREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUADREL_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(NOT QUADREL_SANITIZE)
    message(FATAL_ERROR "QUADREL_FUZZ goes with -DQUADREL_SANITIZE=ON")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
