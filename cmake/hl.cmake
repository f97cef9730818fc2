# The one way to declare a target in this project.
#
#   hl_library(NAME core SOURCES a.cc b.cc DEPS nlohmann_json::nlohmann_json)
#   hl_test(NAME core_models_test SOURCES models_test.cc DEPS hl::core)
#   hl_bench(NAME storage_bench SOURCES storage_bench.cc DEPS hl::datastore)
#   hl_executable(NAME hl-server SOURCES main.cc DEPS hl::server)
#   hl_fuzz(NAME query_fuzz SOURCES query_fuzz.cc DEPS hl::query)   (with -DHL_FUZZ=ON and clang)
#
# Libraries are named hl_<name> with the alias hl::<name>. Every target gets the project's
# warnings and, when HL_SANITIZE is set, the sanitizer flags.

set(HL_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

function(hl_apply_common target)
  target_compile_options(${target} PRIVATE ${HL_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(HL_SANITIZE)
    target_compile_options(${target} PUBLIC -fsanitize=${HL_SANITIZE} -fno-omit-frame-pointer
                                            -fno-sanitize-recover=all)
    target_link_options(${target} PUBLIC -fsanitize=${HL_SANITIZE})
  endif()
endfunction()

function(hl_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(hl_${ARG_NAME} STATIC ${ARG_SOURCES})
  add_library(hl::${ARG_NAME} ALIAS hl_${ARG_NAME})
  hl_apply_common(hl_${ARG_NAME})
  target_link_libraries(hl_${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

function(hl_executable)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  hl_apply_common(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
endfunction()

# The sanitizer runs build only the tests they run: those labelled "unit" through
# hl_unit_tests, those labelled "concurrency" through hl_concurrency_tests.
add_custom_target(hl_unit_tests)
add_custom_target(hl_concurrency_tests)

# Tests are labelled: "unit" by default; pass LABELS e2e for tests that start the real binary.
function(hl_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  hl_apply_common(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} hl::testing GTest::gtest GTest::gmock
                                            GTest::gtest_main)
  if("unit" IN_LIST ARG_LABELS)
    add_dependencies(hl_unit_tests ${ARG_NAME})
  endif()
  if("concurrency" IN_LIST ARG_LABELS)
    # Concurrency tests run as one ctest test per program, so that the label list reaches them
    # whole (the thread-sanitizer run selects them by label).
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 600)
    add_dependencies(hl_concurrency_tests ${ARG_NAME})
  else()
    gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# A libFuzzer target (see scripts/fuzz.sh). Every fuzz target is built with the logs off: a
# warning per input would slow the run down and bury libFuzzer's own output.
function(hl_fuzz)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/core/fuzz/quiet_logs.cc)
  hl_apply_common(${ARG_NAME})
  target_compile_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
endfunction()

function(hl_bench)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  hl_apply_common(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# hl_npm_ci(DIR <dir> NAME <name> STAMP <var>): installs the npm packages locked in
# <dir>/package-lock.json into <dir>/node_modules whenever package.json or the lock changes, and
# sets <var> to the file that stands for the installed packages (for later steps to depend on).
# The caller has found npm as NPM_PROGRAM.
function(hl_npm_ci)
  cmake_parse_arguments(ARG "" "DIR;NAME;STAMP" "" ${ARGN})
  set(stamp ${ARG_DIR}/node_modules/.package-lock.json)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${NPM_PROGRAM} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${ARG_DIR}/package.json ${ARG_DIR}/package-lock.json
    WORKING_DIRECTORY ${ARG_DIR}
    COMMENT "${ARG_NAME}: installing npm packages"
    VERBATIM)
  set(${ARG_STAMP} ${stamp} PARENT_SCOPE)
endfunction()
