# How long the slow tests of the test command take, roughly, in seconds of one core under
# AddressSanitizer and UndefinedBehaviorSanitizer: the COST of their CTest tests (every shard of
# a test executable alike). CTest starts the costliest tests first. On a fresh build folder it has
# no timings of its own yet, and would start them in the order they are declared: a long one
# declared late would then run alone at the end while the other cores stand idle. Once a run has
# recorded its timings (Testing/Temporary/CTestCostData.txt), CTest goes by those. Tests not
# listed here take a few seconds at most and start after the listed ones.
set(SOWBROOK_TEST_COSTS
  app.end_to_end_xvfb=120
  app_tests=40
  sql_core_suites=35
  disk_tests=30
  access_tests=30
  app_datafile_tests=24
  sql_tests=21
  fuzz_replay.fuzz_statement_parse=17
  engine_tests=16
  disk_tests_threads=15
  core_tests=8
  demo_xserver_tests=7
  tools_tests=6
  foundation_tests=6)

# The ThreadSanitizer stage (tools/tsan.sh) runs every threaded test on its own, repeated: the
# suites and tests listed here (<executable>:<suite>=<seconds>, <executable>:<suite>.<test>=
# <seconds>; a test listed on its own is not one of its suite's) take much longer there than the
# others and get their own cost, so that the longest start first and no one of them runs alone at
# the end. The executable's tests not listed keep the executable's cost above (or none).
set(SOWBROOK_THREAD_SUITE_COSTS
  core_tests_threads:StreamFramingThreads.CompressedFramesOfTheHelperAreThoseOfOneThread=100
  disk_tests_threads:DiskRowReadsThreads=90
  core_tests_threads:StreamFramingThreads=35
  disk_tests_threads:DiskSessionsThreads=40
  foundation_tests_threads:PageBufferPoolThreads=30
  disk_tests_threads:DiskSequencesThreads=20
  access_tests_threads:SessionLockThreads=18
  core_tests_threads:TableDataThreads=15
  platform_tests_threads:CriticalSectionThreads=13)

# sowbrook_test_cost_of(<out> <group>)
# The cost listed for <group> (a test executable, or a test), or 0.
function(sowbrook_test_cost_of out group)
  set(${out} 0 PARENT_SCOPE)
  foreach(entry ${SOWBROOK_TEST_COSTS})
    if(entry MATCHES "^([^=]+)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL group)
      set(${out} ${CMAKE_MATCH_2} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# sowbrook_suite_costs_of(<out> <executable>)
# The suites and tests of <executable> listed in SOWBROOK_THREAD_SUITE_COSTS, as <suite>=<seconds>
# and <suite>.<test>=<seconds> entries.
function(sowbrook_suite_costs_of out executable)
  set(suites)
  foreach(entry ${SOWBROOK_THREAD_SUITE_COSTS})
    if(entry MATCHES "^([^:]+):([A-Za-z0-9_.]+=[0-9]+)$" AND CMAKE_MATCH_1 STREQUAL executable)
      list(APPEND suites ${CMAKE_MATCH_2})
    endif()
  endforeach()
  set(${out} ${suites} PARENT_SCOPE)
endfunction()

# sowbrook_test_cost(<test> <group>)
# Gives the CTest test <test> the cost listed for <group> (a test executable, or the test itself).
function(sowbrook_test_cost test group)
  sowbrook_test_cost_of(cost ${group})
  if(cost)
    set_tests_properties(${test} PROPERTIES COST ${cost})
  endif()
endfunction()
