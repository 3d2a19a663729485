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
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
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
