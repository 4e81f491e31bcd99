# brondal_add_tests(NAME <target> LABEL <unit|io|desktop> [TIMEOUT s] [ENVIRONMENT VAR=value]
#                   SOURCES ... LIBS ...)
# One test binary per library; further sources may be added with target_sources. ENVIRONMENT is what the
# binary's process must start with.
function(brondal_add_tests)
  cmake_parse_arguments(ARG "" "NAME;LABEL;TIMEOUT;ENVIRONMENT" "SOURCES;LIBS" ${ARGN})
  if(NOT BRONDAL_TESTS)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gmock_main brondal_warnings)
  set(properties LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT ${ARG_ENVIRONMENT})
  endif()
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${properties})
endfunction()

# brondal_add_fuzzer(NAME <target> SOURCES ... LIBS ...): a libFuzzer target, built only with BRONDAL_FUZZ.
function(brondal_add_fuzzer)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT BRONDAL_FUZZ)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} brondal_warnings)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY BRONDAL_FUZZERS ${ARG_NAME})
endfunction()
