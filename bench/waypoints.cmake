# Waypoint adds with the saver thread behind them, and the previous trail's read and encode.
# Built with the tests: it drives the dispatcher through the recording shell.
if(TARGET vo_commands AND TARGET vo_test_support AND TARGET vo_platform_fake)
  vo_bench(bench_waypoints SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_waypoints.cpp
           LIBS vo_program vo_commands vo_platform_fake vo_test_support)
endif()
