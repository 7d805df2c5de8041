# The settings file and the registry hive under libFuzzer, through the platform's public calls.
# They need the instrumented core of listfile.cmake.
#   cmake --build build-fuzz --target fuzz_settings fuzz_registry
#   mkdir -p /tmp/settings-corpus && build-fuzz/fuzz/fuzz_settings -max_total_time=600 \
#       /tmp/settings-corpus fuzz/corpus/settings   (likewise fuzz_registry with fuzz/corpus/registry)
foreach(name settings registry)
    add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp)
    target_link_libraries(fuzz_${name} PRIVATE velmora_core)
    target_compile_options(fuzz_${name} PRIVATE ${_listfile_fuzz_flags})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    velmora_warnings(fuzz_${name})
endforeach()
