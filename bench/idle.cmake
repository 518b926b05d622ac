# The bare WebKitGTK window that bench/idle_cpu.sh measures the program against (not a
# benchmark program of its own: scripts/run-benches.sh runs only bench_*).
add_executable(bare_webview ${CMAKE_CURRENT_LIST_DIR}/bare_webview.cpp)
target_link_libraries(bare_webview PRIVATE PkgConfig::GTK PkgConfig::WEBKIT)
