# The list file reader under libFuzzer. The reader needs the platform layer (files, error texts),
# so the whole core is built with coverage instrumentation and the sanitizers in this build.
#   cmake --build build-fuzz --target fuzz_listfile
#   mkdir -p /tmp/lf-corpus && build-fuzz/fuzz/fuzz_listfile -max_total_time=180 -rss_limit_mb=2048 \
#       /tmp/lf-corpus tests/data/listfile   (new inputs go to the first folder only)
set(_listfile_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
# Every layer up to the core: the reader's work happens in the platform and common layers too.
foreach(layer velmora_common velmora_codecs velmora_platform velmora_core)
    target_compile_options(${layer} PRIVATE ${_listfile_fuzz_flags})
endforeach()
# Whatever else links the core in this build needs the sanitizer runtimes too.
target_link_options(velmora_common INTERFACE -fsanitize=address,undefined)
add_executable(fuzz_listfile ${CMAKE_CURRENT_LIST_DIR}/fuzz_listfile.cpp)
target_link_libraries(fuzz_listfile PRIVATE velmora_core)
target_compile_options(fuzz_listfile PRIVATE ${_listfile_fuzz_flags})
target_link_options(fuzz_listfile PRIVATE -fsanitize=fuzzer)
velmora_warnings(fuzz_listfile)
