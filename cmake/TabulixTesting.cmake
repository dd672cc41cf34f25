# tabulix_add_test(NAME <target> LABEL unit|integration|gui SOURCES ... [LIBS ...])
#
# One GoogleTest executable; its cases are registered with CTest one by one,
# carrying the label so that `ctest -L unit` and friends select them.  Tests
# find the shared reference tables through TABULIX_FIXTURES_DIR and our own
# fixtures through TABULIX_TESTDATA_DIR (both compiled in, overridable by the
# environment variables of the same names).
function(tabulix_add_test)
  if(NOT TABULIX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
      TABULIX_FIXTURES_DIR="${TABULIX_FIXTURES_DIR}"
      TABULIX_TESTDATA_DIR="${TABULIX_TESTDATA_DIR}"
      TABULIX_PROGRAM_DIR="${TABULIX_PROGRAM_DIR}"
      TABULIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${T_NAME}
      PROPERTIES LABELS ${T_LABEL}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      DISCOVERY_TIMEOUT 60)
endfunction()
