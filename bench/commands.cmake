# The dispatcher's cost per call: decode, run and encode. It drives the dispatcher through
# the recording shell of the tests, so it is built only with the tests.
if(TARGET vo_commands AND TARGET vo_test_support)
  vo_bench(bench_dispatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_commands.cpp
           LIBS vo_program vo_commands vo_platform_fake vo_test_support)
endif()
