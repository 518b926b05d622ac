vo_bench(bench_json SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_json.cpp LIBS vo_base)
