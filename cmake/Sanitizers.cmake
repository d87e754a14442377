# QUADREL_SANITIZE: every target built with AddressSanitizer and
# UndefinedBehaviorSanitizer; the first report ends the program with an error,
# so a test that triggers one fails. Include before any target is defined.
option(QUADREL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(QUADREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)

  # ctest reads this before running any test of the build folder.
  file(WRITE "${PROJECT_BINARY_DIR}/SanitizerEnv.cmake"
    "set(ENV{ASAN_OPTIONS} \"detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:halt_on_error=1\")\n"
    "set(ENV{UBSAN_OPTIONS} \"print_stacktrace=1:halt_on_error=1\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
               "${PROJECT_BINARY_DIR}/SanitizerEnv.cmake")
endif()
