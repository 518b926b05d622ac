# The map-room work on the position road (the presence sender per sample) and per received
# server message (the handler with its snapshot and announcement).
if(TARGET vo_maproom AND TARGET vo_test_support)
  vo_bench(bench_maproom
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_maproom.cpp
    LIBS vo_maproom vo_test_support)
endif()
