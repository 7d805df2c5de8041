# Waits for the main window's map notification, timed by startup_bench.sh beside `find`.
if(NOT WIN32)
    find_package(X11 REQUIRED)
    add_executable(bench_startup_probe ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
    target_link_libraries(bench_startup_probe PRIVATE X11::X11)
    velmora_warnings(bench_startup_probe)
endif()
