if(TARGET vo_mapdata AND TARGET vo_test_support)
  vo_bench(bench_pois_render SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_pois_render.cpp
           LIBS vo_mapdata vo_platform_fake vo_test_support)
endif()
