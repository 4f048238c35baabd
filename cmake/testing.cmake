# Test helpers shared by every preset.  Native builds use Debian's GoogleTest
# package; cross builds compile it from its sources (the prebuilt libraries
# are for the build machine) and run the programs under Wine.
if(CMAKE_CROSSCOMPILING)
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    if(EMSCRIPTEN)
      set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
    endif()
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
  set(MP3ENC_GTEST_LIBS gtest gtest_main)
else()
  find_package(GTest REQUIRED)
  set(MP3ENC_GTEST_LIBS GTest::gtest GTest::gtest_main)
  include(GoogleTest)
endif()

# mp3_add_gtest(NAME src... [LIBS lib...]): a GoogleTest program registered
# with ctest (one test per case natively, one per program under Wine).
function(mp3_add_gtest name)
  cmake_parse_arguments(A "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} ${MP3ENC_GTEST_LIBS})
  target_compile_definitions(${name} PRIVATE MP3ENC_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(EMSCRIPTEN)
    # Under Node: the host's files (fixtures, temporary files) and a heap
    # that grows as the test needs.
    target_link_options(${name} PRIVATE -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1)
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900)
  endif()
endfunction()
