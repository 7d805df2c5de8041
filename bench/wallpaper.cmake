# One wallpaper change through the program's own path (JPEG conversion, registry values, desktop
# call), timed by wallpaper_bench.sh beside the peer tools.
add_executable(bench_set_wallpaper ${CMAKE_CURRENT_LIST_DIR}/set_wallpaper_main.cpp)
target_link_libraries(bench_set_wallpaper PRIVATE velmora_core)
velmora_warnings(bench_set_wallpaper)
