vo_bench(bench_mapdata SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_mapdata.cpp LIBS vo_mapdata)
