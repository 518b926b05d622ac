# The position road per sample (pipeline step with a recording sink and a trail file on disk).
# The recording shell and temp folders come from the test support library.
if(TARGET vo_position AND TARGET vo_test_support AND TARGET vo_platform_fake)
  vo_bench(bench_position
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_position.cpp
    LIBS vo_position vo_platform_fake vo_test_support)
endif()
