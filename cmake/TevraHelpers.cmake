# The folder of this file, for the scripts the tests run.
set(TEVRA_HELPERS_DIR ${CMAKE_CURRENT_LIST_DIR})

# tevra_add_gtest(<target> SOURCES <files...> LIBS <libraries...> [GUI] [PROGRAM])
#
# One GoogleTest executable whose cases CTest discovers when the tests run.
# Every test process gets a private scratch HOME (see src/testing/TestMain.cpp),
# so per-user folders of a run never touch the real home. GUI tests carry the
# label GUI; the test command runs them under Xvfb. PROGRAM marks a headless
# test that starts the built program itself (and so needs all of it built).
function(tevra_add_gtest target)
  cmake_parse_arguments(T "GUI;PROGRAM" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_GUI)
    target_link_libraries(${target} PRIVATE ${T_LIBS} tevra_gui_test_main)
    set(labels GUI)
  else()
    target_link_libraries(${target} PRIVATE ${T_LIBS} tevra_test_main)
    set(labels unit)
    # The headless test programs, built together by the target
    # tevra_unit_tests; those that test the libraries alone also by
    # tevra_library_tests, which the sanitizer build builds and runs (so it
    # compiles the libraries these tests link, not the whole program).
    set_property(GLOBAL APPEND PROPERTY TEVRA_UNIT_TEST_TARGETS ${target})
    if(NOT T_PROGRAM)
      set_property(GLOBAL APPEND PROPERTY TEVRA_LIBRARY_TEST_TARGETS ${target})
    endif()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  # The sanitizer build (scripts/sanitize.sh) runs the same code ten to thirty
  # times slower, its tests sixteen at a time: a test gets three times the time.
  if(CMAKE_CXX_FLAGS_RELEASE MATCHES "-fsanitize=")
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  tevra_discover_tests(${target} "${labels}" ${T_TIMEOUT})
endfunction()

# tevra_discover_tests(<target> <labels> <timeout>)
#
# CTest lists the program's GoogleTest cases each time it reads the tests.
# A program that cannot list them (it dies or hangs while listing) would
# stop CTest reading any test at all, so the whole suite would run none and
# name nothing. Here such a program gives one failing test instead,
# <target>_COULD_NOT_LIST_ITS_TESTS, whose output is the listing's, and the
# other programs' tests run as usual.
function(tevra_discover_tests target labels timeout)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT ${timeout})
  # The file GoogleTest just added to the folder's test files is included by
  # a guard that tries the listing first.
  get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(POP_BACK includes listing_include)
  string(REPLACE "_include.cmake" "_tests.cmake" listed_tests "${listing_include}")
  set(guard "${CMAKE_CURRENT_BINARY_DIR}/${target}_listing_guard.cmake")
  set(failure_output "${CMAKE_CURRENT_BINARY_DIR}/${target}_listing_failure.txt")
  file(GENERATE OUTPUT "${guard}" CONTENT "\
set(program [==[$<TARGET_FILE:${target}>]==])
set(listed [==[${listed_tests}]==])
if(EXISTS \"\${program}\" AND (NOT EXISTS \"\${listed}\" OR NOT \"\${listed}\" IS_NEWER_THAN \"\${program}\"))
  execute_process(COMMAND \"\${program}\" --gtest_list_tests
    WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
    TIMEOUT 60
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    file(WRITE [==[${failure_output}]==] \"\${output}\")
    add_test(${target}_COULD_NOT_LIST_ITS_TESTS [==[${CMAKE_COMMAND}]==]
      [==[-DPROGRAM=$<TARGET_FILE:${target}>]==] \"-DSTATUS=\${status}\"
      [==[-DOUTPUT=${failure_output}]==] -P [==[${TEVRA_HELPERS_DIR}/TevraListingFailure.cmake]==])
    set_tests_properties(${target}_COULD_NOT_LIST_ITS_TESTS PROPERTIES LABELS [==[${labels}]==] TIMEOUT 60)
    return()
  endif()
endif()
include([==[${listing_include}]==])
")
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${includes} "${guard}")
endfunction()

# tevra_add_tool_program(<target> SOURCES <files...> [LIBS ...])
#
# A tool program that the application starts; built into Resources/bin.
function(tevra_add_tool_program target)
  cmake_parse_arguments(T "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TEVRA_TOOL_DIR})
  if(T_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${T_OUTPUT_NAME})
  endif()
endfunction()

# tevra_register_itk_io_factories(<target> <PUBLIC|PRIVATE>)
#
# Every source file of the target that includes ITK's image file reader or
# writer registers the file formats ITK was built with before main runs.
# PUBLIC passes this on to the targets that link this one and include the
# reader through its headers.
function(tevra_register_itk_io_factories target scope)
  target_compile_definitions(${target} ${scope} ITK_IO_FACTORY_REGISTER_MANAGER)
  target_include_directories(${target} BEFORE ${scope} ${TEVRA_ITK_FACTORY_REGISTRATION_DIR})
endfunction()
