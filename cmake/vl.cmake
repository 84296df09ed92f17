# Build helpers shared by every folder.

set(VL_PLATFORM_INCLUDE ${CMAKE_SOURCE_DIR}/platform)

# vl_add_module(<target> FILE_NAME <name.dll> SOURCES ...): an ELF shared object under the Windows
# module name the callers load. Symbols are hidden unless marked with VL_EXPORT.
function(vl_add_module target)
  cmake_parse_arguments(A "" "FILE_NAME" "SOURCES" ${ARGN})
  add_library(${target} MODULE ${A_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ""
    OUTPUT_NAME ${A_FILE_NAME}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

# vl_add_test(<target> SOURCES ... LIBS ...): a GoogleTest binary registered with CTest.
function(vl_add_test target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} vl_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VL_BIN_DIR=${VL_BIN_DIR};VL_SAMPLES=${CMAKE_SOURCE_DIR}/../shared/samples;VL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
