# The instruction decoder, built natively: its table tests and its differential test against Zydis.
add_library(decoder_native STATIC ${SRC}/patch/decoder.cpp)
target_include_directories(decoder_native PUBLIC ${SRC})

find_path(ZYDIS_INCLUDE_DIR Zydis/Zydis.h REQUIRED)
find_library(ZYDIS_LIBRARY Zydis REQUIRED)
find_library(ZYCORE_LIBRARY Zycore REQUIRED)

add_executable(decoder_native_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/decoder_differential.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/decoder_oracle.cpp
  ${LONGREACH_SOURCE_DIR}/tests/decoder/decoder_table_tests.cpp)
target_include_directories(decoder_native_tests PRIVATE ${ZYDIS_INCLUDE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}
  ${LONGREACH_SOURCE_DIR}/tests/decoder)
target_link_libraries(decoder_native_tests PRIVATE decoder_native ${ZYDIS_LIBRARY} ${ZYCORE_LIBRARY}
  GTest::gtest_main)
gtest_discover_tests(decoder_native_tests TEST_PREFIX "decoder_native." NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
