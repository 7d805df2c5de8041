# The JPEG to wallpaper bitmap conversion alone, timed by jpeg_bench.sh beside djpeg -bmp.
add_executable(jpeg_convert ${CMAKE_CURRENT_LIST_DIR}/jpeg_convert_main.cpp)
target_link_libraries(jpeg_convert PRIVATE velmora_core)
velmora_warnings(jpeg_convert)
