# Build functions for our own targets. Every target made through them gets our warning flags:
# -Wall -Wextra everywhere, and -Werror while SOWBROOK_WERROR is on (the default, and what the
# CI build uses). Third-party headers come from imported targets, whose include folders are
# system folders, so their warnings never fail our build.

# sowbrook_warnings(<target>)
# GCC 12 at -O2 and above reports -Wrestrict inside libstdc++'s own string concatenation
# (operator+ on a temporary std::string): a false positive of that compiler, so it is left out
# there.
function(sowbrook_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(SOWBROOK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# sowbrook_test_warnings(<target>)
# sowbrook_warnings for a test executable. GCC 12 at -O2 and above also reports
# -Wstringop-overflow, -Wstringop-overread and -Warray-bounds inside libstdc++'s string and vector
# code that the tests' many small strings and definitions inline (lengths it cannot bound on
# paths that never run): the same kind of false positive as the -Wrestrict one, so the
# optimised configurations of the tests leave them out (the sanitizer builds are Debug ones at
# -Og and do not see them). Our libraries keep these warnings.
function(sowbrook_test_warnings target)
  sowbrook_warnings(${target})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE
      $<$<NOT:$<CONFIG:Debug>>:-Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds>)
  endif()
endfunction()

# sowbrook_library(<name> [DEPS <libs...>] [PRIVATE_DEPS <libs...>] [SEPARATE_FILES])
# One static library per source folder, made of every .cpp in the folder. DEPS are libraries
# whose headers our headers include (linked PUBLIC); PRIVATE_DEPS are used by the
# implementation only (third-party libraries that no header of ours exposes).
# With SOWBROOK_UNITY (the test command turns it on) the files are compiled eight to a unit
# (CMake's unity build, in the order of their names): two files of a library then never define
# one name in their unnamed namespaces, and a helper that two files need lives in a header.
# SEPARATE_FILES keeps a library out of it (one whose files each register the same names).
function(sowbrook_library name)
  cmake_parse_arguments(ARG "SEPARATE_FILES" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  sowbrook_warnings(${name})
  if(SOWBROOK_OPTIMIZE_LIBRARIES)
    target_compile_options(${name} PRIVATE -Og)
  endif()
  if(SOWBROOK_UNITY AND NOT ARG_SEPARATE_FILES)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# sowbrook_test_headers(<target> [QT])
# GoogleTest and the standard headers that most test files include, precompiled (SOWBROOK_PCH, on
# by default). Each test executable reuses the header of one holder target of its compile flags,
# compiled once for all of them: sowbrook_test_pch for the plain ones, sowbrook_test_pch_qt for
# those linked with Qt (QT: Qt's flags differ). The macros that differ between the users (a
# folder's data and Qt Test's folders, a program's own) are not read by the header. A header that
# does not fit its user fails the build (-Winvalid-pch with our -Werror), it never falls back
# silently.
function(sowbrook_test_headers target)
  if(NOT SOWBROOK_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "QT" "" "" ${ARGN})
  set(headers <gtest/gtest.h> <algorithm> <cstdint> <cstring> <filesystem> <functional> <map>
              <memory> <random> <set> <string> <vector>)
  set(holder sowbrook_test_pch)
  set(holder_deps GTest::gmock GTest::gtest)
  if(ARG_QT)
    set(holder sowbrook_test_pch_qt)
    list(APPEND holder_deps Qt6::Widgets)
  endif()
  if(NOT TARGET ${holder})
    set(source ${PROJECT_BINARY_DIR}/${holder}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Made by the build: holds the tests' shared header.\n")
    add_library(${holder} OBJECT ${source})
    target_link_libraries(${holder} PRIVATE ${holder_deps})
    sowbrook_warnings(${holder})
    target_precompile_headers(${holder} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

# sowbrook_test_sources(<out> <files> <excluded>)
# The .cpp files of the current test folder: <files> when given, else every one, less <excluded>.
function(sowbrook_test_sources out files excluded)
  if(files)
    list(TRANSFORM files PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(excluded)
    list(TRANSFORM excluded PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE excluded)
    list(REMOVE_ITEM sources ${excluded})
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# sowbrook_test(<name> DEPS <libs...> [SOURCES <files...>] [EXCLUDE <files...>])
# One GoogleTest executable per test folder, made of every .cpp in the folder (or of SOURCES,
# files of the folder, when given; less EXCLUDE). The macro SOWBROOK_TEST_DATA_DIR names the
# test folder, where data files (vectors, fixtures) live. A test that calls a third-party
# library itself (a peer) lists it in DEPS.
# The files that hold a suite running several threads at once (a suite name ending in
# "Threads") make a second executable, <name>_threads, which the target thread_tests collects:
# the ThreadSanitizer stage (tools/tsan.sh) builds that target alone. The files are read when
# the build is configured.
function(sowbrook_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;EXCLUDE" ${ARGN})
  sowbrook_test_sources(sources "${ARG_SOURCES}" "${ARG_EXCLUDE}")
  set(thread_sources)
  foreach(source ${sources})
    file(STRINGS ${source} thread_suites REGEX "^TEST(_F|_P)?\\([A-Za-z0-9_]*Threads,")
    if(thread_suites)
      list(APPEND thread_sources ${source})
    endif()
  endforeach()
  if(thread_sources)
    list(REMOVE_ITEM sources ${thread_sources})
    sowbrook_test_executable(${name}_threads "${thread_sources}" "${ARG_DEPS}")
    if(NOT TARGET thread_tests)
      add_custom_target(thread_tests)
    endif()
    add_dependencies(thread_tests ${name}_threads)
  endif()
  if(sources)
    sowbrook_test_executable(${name} "${sources}" "${ARG_DEPS}")
  endif()
endfunction()

function(sowbrook_test_executable name sources deps)
  list(LENGTH sources files)
  sowbrook_unity_sources(sources ${name} "${sources}")
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES SOWBROOK_TEST_FILES ${files})
  target_link_libraries(${name} PRIVATE ${deps} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE SOWBROOK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  sowbrook_test_warnings(${name})
  # Our Qt-based libraries bring Qt's flags along.
  if(deps MATCHES "(^|;)(sdi_|sowbrook_app|Qt6::)")
    sowbrook_test_headers(${name} QT)
  else()
    sowbrook_test_headers(${name})
  endif()
  sowbrook_add_gtests(${name} "QT_QPA_PLATFORM=offscreen")
endfunction()

# sowbrook_unity_sources(<out> <name> <sources> [RENAME <symbol> <prefix>])
# With SOWBROOK_UNITY (the test command turns it on), the test files of an executable are
# compiled up to SOWBROOK_TEST_UNIT_FILES (forty-eight) to a unit: each unit first includes every
# header its files include (in their order, the definitions before a file's first include kept in
# front of it), then each file inside a namespace of its own, so that the helpers of two files never meet
# (a file's own includes are spent by then: every header is included once). A test file therefore
# includes its headers at the top, defines nothing a header specialises, and leaves nothing to
# another file. The units are written when the build is configured, and a change of a test file
# configures again. RENAME gives each file's <symbol> the name <prefix><file's stem>, in a unit
# and in a file compiled alone (so that several files defining one entry point link together).
function(sowbrook_unity_sources out name sources)
  cmake_parse_arguments(ARG "" "" "RENAME" ${ARGN})
  if(ARG_RENAME)
    list(GET ARG_RENAME 0 symbol)
    list(GET ARG_RENAME 1 prefix)
  endif()
  if(NOT SOWBROOK_UNITY)
    if(ARG_RENAME)
      foreach(file ${sources})
        get_filename_component(stem ${file} NAME_WE)
        set_source_files_properties(${file} PROPERTIES
                                    COMPILE_DEFINITIONS ${symbol}=${prefix}${stem})
      endforeach()
    endif()
    set(${out} ${sources} PARENT_SCOPE)
    return()
  endif()
  # The fewest units of at most SOWBROOK_TEST_UNIT_FILES files, the files spread evenly over them
  # (the first <extra> units one file more): no short last unit that parses and compiles the
  # headers for a few files.
  list(LENGTH sources count)
  if(count EQUAL 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  math(EXPR unit_count "(${count} + ${SOWBROOK_TEST_UNIT_FILES} - 1) / ${SOWBROOK_TEST_UNIT_FILES}")
  math(EXPR unit_size "${count} / ${unit_count}")
  math(EXPR extra "${count} % ${unit_count}")
  set(units)
  set(batch)
  set(index 0)
  foreach(source ${sources})
    list(APPEND batch ${source})
    list(LENGTH batch size)
    set(wanted ${unit_size})
    if(index LESS extra)
      math(EXPR wanted "${unit_size} + 1")
    endif()
    if(size EQUAL wanted)
      set(prelude "")
      set(bodies "")
      foreach(file ${batch})
        get_filename_component(folder ${file} DIRECTORY)
        get_filename_component(stem ${file} NAME_WE)
        file(STRINGS ${file} lines REGEX "^#(include|define) ")
        foreach(line ${lines})
          if(line MATCHES "^#include \"([^/\"]+)\"")
            string(REPLACE "\"${CMAKE_MATCH_1}\"" "\"${folder}/${CMAKE_MATCH_1}\"" line "${line}")
          endif()
          if(NOT line MATCHES "\\.(moc|inc)\"")
            string(APPEND prelude "${line}\n")
          endif()
        endforeach()
        set(body "namespace sowbrook_unit_${stem} {\n#include \"${file}\"\n}\n")
        if(ARG_RENAME)
          set(body "#define ${symbol} ${prefix}${stem}\n${body}#undef ${symbol}\n")
        endif()
        string(APPEND bodies "${body}")
        # A file of another folder is that folder's dependency already (listing it twice makes
        # two rules for one file).
        if(folder STREQUAL CMAKE_CURRENT_SOURCE_DIR)
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
        endif()
      endforeach()
      set(unit ${CMAKE_CURRENT_BINARY_DIR}/${name}_unit${index}.cpp)
      # A file's test classes now stand in its namespace and derive from fixtures of its
      # unnamed namespace: GCC warns of that linkage, which the unit makes harmless.
      set(pragma "#pragma GCC diagnostic ignored \"-Wsubobject-linkage\"\n")
      file(CONFIGURE OUTPUT ${unit}
           CONTENT "// Made by the build: ${name}, unit ${index}.\n${pragma}${prelude}${bodies}" @ONLY)
      list(APPEND units ${unit})
      set(batch)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  set(${out} ${units} PARENT_SCOPE)
endfunction()

# sowbrook_add_gtests(<target> <environment>)
# Registers a GoogleTest executable with CTest. By default the executable runs in shards, one
# CTest test each (<target>.shard<i>, GoogleTest's own sharding: every test of the executable in
# exactly one shard), one shard for every 8 source files: a process per test costs more than
# most tests (a sanitized test executable takes about a second to start and end), while shards
# still spread over the cores. With SOWBROOK_TEST_PER_CASE every test is a CTest test of its own
# (ctest -R picks single tests), at that cost; each test then has its executable's cost, or its
# suite's where SOWBROOK_THREAD_SUITE_COSTS lists one (the ThreadSanitizer stage, which repeats
# every test, starts the long ones first).
# SOWBROOK_TEST_REPEAT > 1 runs each such test that many times over in its one process
# (GoogleTest's repeat: fixtures and environments set up afresh each time): the ThreadSanitizer
# stage's repeats without a process start each (about a fifth of a processor second apiece).
function(sowbrook_add_gtests target environment)
  if(SOWBROOK_TEST_PER_CASE)
    sowbrook_test_cost_of(cost ${target})
    set(repeat)
    if(SOWBROOK_TEST_REPEAT GREATER 1)
      set(repeat EXTRA_ARGS --gtest_repeat=${SOWBROOK_TEST_REPEAT})
    endif()
    # The suites and tests with a cost of their own are discovered apart (a GoogleTest filter
    # each, a parameterised suite's or test's instances too; a suite's filter leaves out its
    # tests listed on their own), the rest of the executable's tests together.
    sowbrook_suite_costs_of(suites ${target})
    set(tests_listed)
    foreach(entry ${suites})
      if(entry MATCHES "^([^=.]+[.][^=]+)=")
        list(APPEND tests_listed "${CMAKE_MATCH_1}:*/${CMAKE_MATCH_1}/*")
      endif()
    endforeach()
    set(excluded)
    if(tests_listed)
      list(JOIN tests_listed ":" excluded)
      set(excluded "-${excluded}")
    endif()
    set(listed)
    foreach(entry ${suites})
      string(REGEX MATCH "^([^=]+)=([0-9]+)$" entry "${entry}")
      set(name ${CMAKE_MATCH_1})
      set(seconds ${CMAKE_MATCH_2})
      if(name MATCHES "[.]")
        set(filter "${name}:*/${name}/*")
        set(discovered "${filter}")
      else()
        set(filter "${name}.*:*/${name}.*")
        set(discovered "${filter}${excluded}")
      endif()
      gtest_discover_tests(${target} ${repeat} TEST_FILTER "${discovered}" DISCOVERY_TIMEOUT 120
                           PROPERTIES ENVIRONMENT "${environment}" COST ${seconds})
      list(APPEND listed ${filter})
    endforeach()
    set(rest)
    if(listed)
      list(JOIN listed ":" listed)
      set(rest TEST_FILTER "-${listed}")
    endif()
    gtest_discover_tests(${target} ${repeat} ${rest} DISCOVERY_TIMEOUT 120
                         PROPERTIES ENVIRONMENT "${environment}" COST ${cost})
    return()
  endif()
  get_target_property(count ${target} SOWBROOK_TEST_FILES)
  if(NOT count)
    get_target_property(sources ${target} SOURCES)
    list(LENGTH sources count)
  endif()
  math(EXPR shards "(${count} + 7) / 8")
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    set(shard_environment ${environment} GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${i})
    add_test(NAME ${target}.shard${i} COMMAND ${target})
    set_tests_properties(${target}.shard${i} PROPERTIES ENVIRONMENT "${shard_environment}"
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    sowbrook_test_cost(${target}.shard${i} ${target})
  endforeach()
endfunction()

# sowbrook_widget_test(<name> DEPS <libs...> [SOURCES <files...>])
# A GoogleTest executable of widget tests, made of every .cpp in the folder (or of SOURCES, files
# of the folder, when given) and the harness's main
# (tests/support/ControlsMain.cpp: the controls' application object, the Fusion style, DejaVu
# Sans) in place of GoogleTest's. Its tests run on Qt's offscreen platform with the one pinned
# screen of tests/controls/screens.json (1024 x 768 at 96 dpi, no frame margins), leak detection
# on and nothing suppressed.
function(sowbrook_widget_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  sowbrook_test_sources(sources "${ARG_SOURCES}" "")
  if(NOT sources)
    return()
  endif()
  set(platform "offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/controls/screens.json")
  list(LENGTH sources files)
  sowbrook_unity_sources(sources ${name} "${sources}")
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/ControlsMain.cpp)
  set_target_properties(${name} PROPERTIES SOWBROOK_TEST_FILES ${files})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Qt6::Widgets Qt6::Test GTest::gmock GTest::gtest)
  target_compile_definitions(${name} PRIVATE SOWBROOK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
                                             SOWBROOK_QPA_PLATFORM="${platform}")
  sowbrook_test_warnings(${name})
  sowbrook_test_headers(${name} QT)
  sowbrook_add_gtests(${name} "QT_QPA_PLATFORM=${platform}")
endfunction()
