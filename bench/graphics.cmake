# The JPEG to wallpaper bitmap conversion alone, timed by jpeg_bench.sh beside djpeg -bmp.
add_executable(jpeg_convert ${CMAKE_CURRENT_LIST_DIR}/jpeg_convert_main.cpp)
target_link_libraries(jpeg_convert PRIVATE velmora_core)
velmora_warnings(jpeg_convert)
# Photo-like JPEGs of any size for the picture benches, written a row at a time.
add_executable(make_photo ${CMAKE_CURRENT_LIST_DIR}/make_photo_main.cpp)
target_link_libraries(make_photo PRIVATE JPEG::JPEG)
velmora_warnings(make_photo)
