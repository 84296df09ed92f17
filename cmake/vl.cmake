# Build helpers shared by every folder.

set(VL_PLATFORM_INCLUDE ${CMAKE_SOURCE_DIR}/platform)
# The shared sample files the tests read in place: beside the checkout, unless a checkout that sits
# elsewhere (a worktree) names them.
set(VL_SAMPLES_DIR "${CMAKE_SOURCE_DIR}/../shared/samples" CACHE PATH "Folder of the shared sample files")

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
  # A module binds its own imports when it loads (a missing one fails the load, as on Windows);
  # LoadLibrary leaves the libraries it brings in to bind as they were built to.
  target_link_options(${target} PRIVATE -Wl,-z,now)
  # clang puts the sanitizers' runtime into executables only: a sanitized module leaves its
  # symbols to the program that loads it.
  if(NOT (VL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# vl_add_test(<target> SOURCES ... LIBS ...): a GoogleTest binary registered with CTest.
function(vl_add_test target)
  cmake_parse_arguments(A "" "TSAN_TESTS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} vl_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # LABELS (optional): ctest labels, e.g. "tsan" for the tests that also run under ThreadSanitizer.
  # TSAN_TESTS (optional): a gtest filter of the binary's tests labelled tsan when not all of them
  # are (a suite whose other cases are too slow for ThreadSanitizer).
  set(extra)
  if(A_LABELS)
    set(extra LABELS "${A_LABELS}")
  endif()
  # One variable only: the discovered tests' properties are passed on as a flat list, so a second
  # "NAME=value" would be read as a property name. The samples and source folders are compiled into
  # the test support as defaults; the caller's environment still overrides each.
  set(environment ENVIRONMENT "VL_BIN_DIR=${VL_BIN_DIR}")
  if(A_TSAN_TESTS)
    set(labels ${A_LABELS} tsan)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${A_TSAN_TESTS}" PROPERTIES ${environment} ${extra})
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${A_TSAN_TESTS}"
      PROPERTIES ${environment} LABELS "${labels}")
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${environment} ${extra})
  endif()
endfunction()

# vl_add_resources(<target> <TYPE> <ID> <file> ... [VERSION a.b.c.d] [FILE_DESCRIPTION text]
#                  [PRODUCT_NAME text]): compiles the files into <target> as resources (a numeric TYPE
# or a text type such as XML; numeric or text ids) and, with VERSION, a version block. At load time the
# module registers them with vl_win32 under its own handle (FindResourceW, GetFileVersionInfoW).
set(VL_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
function(vl_add_resources target)
  cmake_parse_arguments(A "" "VERSION;FILE_DESCRIPTION;PRODUCT_NAME" "" ${ARGN})
  set(items ${A_UNPARSED_ARGUMENTS})
  list(LENGTH items n)
  math(EXPR rest "${n} % 3")
  if(NOT rest EQUAL 0)
    message(FATAL_ERROR "vl_add_resources(${target}): expected TYPE ID FILE triples")
  endif()
  set(spec "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.spec.cmake")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  set(content "set(VL_RES_TARGET \"${target}\")\nset(VL_RES_ENTRIES)\n")
  set(depends)
  while(items)
    list(POP_FRONT items type id file)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(APPEND content "list(APPEND VL_RES_ENTRIES \"${type}|${id}|${file}\")\n")
    list(APPEND depends "${file}")
  endwhile()
  foreach(key VERSION FILE_DESCRIPTION PRODUCT_NAME)
    string(REPLACE "\"" "\\\"" value "${A_${key}}")
    string(APPEND content "set(VL_RES_${key} \"${value}\")\n")
  endforeach()
  file(WRITE "${spec}.in" "${content}")
  configure_file("${spec}.in" "${spec}" COPYONLY)
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DSPEC=${spec} -DOUT=${out} -P ${VL_CMAKE_DIR}/vl_embed_resources.cmake
    DEPENDS ${depends} "${spec}" ${VL_CMAKE_DIR}/vl_embed_resources.cmake
    COMMENT "Embedding the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
  target_link_libraries(${target} PRIVATE vl_win32)
endfunction()
