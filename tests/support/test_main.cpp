/*
 * Starts GoogleTest, then takes the program path from any --orvik=PATH argument GoogleTest left in
 * place, and runs every test.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "tests/support/child_process.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--orvik=")) orvik::test::set_orvik_path(std::string(arg.substr(8)));
  }
  return RUN_ALL_TESTS();
}
