add_executable(native_smoke ${CMAKE_CURRENT_LIST_DIR}/smoke.cpp)
target_link_libraries(native_smoke GTest::gtest_main)
gtest_discover_tests(native_smoke)
