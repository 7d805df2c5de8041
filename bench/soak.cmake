# Thousands of changes in one process through the applier, run by soak_bench.sh for memory, and
# the CPU and memory accounting the bench scripts read, finer than time(1)'s. Both read what
# Linux accounts (/proc, wait4).
if(NOT WIN32)
    add_executable(bench_soak ${CMAKE_CURRENT_LIST_DIR}/soak_main.cpp ${CMAKE_CURRENT_LIST_DIR}/soak_xclients.cpp)
    find_package(X11 REQUIRED)
    target_link_libraries(bench_soak PRIVATE velmora_core X11::X11 X11::XRes)
    velmora_warnings(bench_soak)

    add_executable(bench_rusage ${CMAKE_CURRENT_LIST_DIR}/rusage_main.cpp)
    velmora_warnings(bench_rusage)
endif()
