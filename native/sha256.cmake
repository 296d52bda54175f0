# SHA-256: the same sources as the mod runtime, tested natively (also against sha256sum of real
# files) and benchmarked against openssl.
add_library(sha256_native STATIC ${SRC}/game/sha256.cpp ${SRC}/game/sha256_ni.cpp)
target_include_directories(sha256_native PUBLIC ${SRC})

add_executable(sha256_native_tests
  ${LONGREACH_SOURCE_DIR}/tests/sha256/sha256_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256_files_tests.cpp)
target_link_libraries(sha256_native_tests PRIVATE sha256_native GTest::gtest_main)
gtest_discover_tests(sha256_native_tests TEST_PREFIX "sha256." DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)

add_executable(bench_sha256_native ${CMAKE_CURRENT_LIST_DIR}/sha256_bench.cpp)
target_link_libraries(bench_sha256_native PRIVATE sha256_native)
