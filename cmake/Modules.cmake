# add_module_library(name folder deps... [EXCLUDE files...])
# Builds every .cpp below <folder> (recursively) into a static library named <name>.
function(add_module_library name folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_UNPARSED_ARGUMENTS})
endfunction()

# The code of the tests themselves (not the libraries they test) needs no -O3: at -O1 a release
# build compiles it a third faster.
set(LAUNCHER_TEST_CODE_OPTIONS $<$<CONFIG:Release>:-O1>)

# add_gtest_program(target folder deps...)
# Every tests/<folder>/**/test_*.cpp (and the *_fixture.cpp they share) goes into one test program: one link per folder instead of one
# per file, which is most of a cold build's time. CTest still runs each test case in a process of
# its own.
function(add_gtest_program target folder)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/test_*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_fixture.cpp)
  add_executable(${target} ${tests})
  target_compile_options(${target} PRIVATE ${LAUNCHER_TEST_CODE_OPTIONS})
  target_link_libraries(${target} PRIVATE ${ARGN} testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "LAUNCHER_SOURCE_DIR=${CMAKE_SOURCE_DIR};LAUNCHER_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
