# pyr_add_test(NAME name SOURCES a.cpp ... LIBS lib ...)
# One GoogleTest binary; each test case becomes its own CTest entry so ctest -j spreads them.
function(pyr_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    # One variable only: the discovery script splits a list value into separate properties.
    # Tests that need source files have their paths compiled in.
    # The longest case (the wireless fault case) takes 60 s, twice that under the sanitizers.
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  # Listed for scripts/test-whole, which runs each binary once in full: binary, then its working folder.
  set_property(GLOBAL APPEND PROPERTY PYR_TEST_BINARIES "$<TARGET_FILE:${T_NAME}>\t${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

# pyr_add_bench(NAME name SOURCES a.cpp ... LIBS lib ...): built by the `bench` target only.
function(pyr_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${B_NAME} EXCLUDE_FROM_ALL ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  add_dependencies(bench ${B_NAME})
endfunction()

# pyr_install_program(target): builds into PYR_PROGRAM_DIR, installs into the program folder, records it
# for the layout check and makes the `programs` target build it.
function(pyr_install_program target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${PYR_PROGRAM_DIR}"
    LIBRARY_OUTPUT_DIRECTORY "${PYR_PROGRAM_DIR}")
  install(TARGETS ${target} RUNTIME DESTINATION . LIBRARY DESTINATION .)
  add_dependencies(programs ${target})
  set_property(GLOBAL APPEND PROPERTY PYR_PROGRAMS $<TARGET_FILE_NAME:${target}>)
endfunction()

# pyr_add_fuzz(NAME name SOURCES a.cpp ... LIBS lib ... [FLAGS -flag=value ...]): a fuzz target whose seeds
# live in fuzz/<name>/corpus. With PYR_FUZZ a libFuzzer program fuzz_<name> (target `fuzz`), run with FLAGS
# besides the usual ones; otherwise a program that runs each corpus file once, as a test, so the corpus and
# the inputs once found stay passing.
function(pyr_add_fuzz)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS;FLAGS" ${ARGN})
  set(corpus "${PROJECT_SOURCE_DIR}/fuzz/${F_NAME}/corpus")
  add_executable(fuzz_${F_NAME} ${F_SOURCES})
  target_link_libraries(fuzz_${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  if(PYR_FUZZ)
    set_target_properties(fuzz_${F_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
    target_link_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz fuzz_${F_NAME})
    string(REPLACE ";" " " flags "${F_FLAGS}")
    set_property(GLOBAL APPEND PROPERTY PYR_FUZZ_TARGETS "${F_NAME}\t$<TARGET_FILE:fuzz_${F_NAME}>\t${corpus}\t${flags}")
  else()
    target_sources(fuzz_${F_NAME} PRIVATE "${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp")
    add_test(NAME fuzz_corpus_${F_NAME} COMMAND fuzz_${F_NAME} "${corpus}")
    set_tests_properties(fuzz_corpus_${F_NAME} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  endif()
endfunction()
