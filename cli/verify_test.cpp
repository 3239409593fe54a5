/*
 * Unit tests for the claims harness's pure helpers: claim line padding, file URL building, the
 * fixed test page, decimal rounding, JSON equality and diagnostic notation. Each test compares
 * exact strings or values, so any change in formatting shows up here.
 */
#include "cli/verify.hpp"

#include <gtest/gtest.h>

namespace orvik::verify {
namespace {

using nlohmann::json;

TEST(Verify, ClaimLinePadsTheNameTo46Characters) {
  // The name "server starts and answers initialize" has 36 characters, so 10 spaces bring it to
  // 46, and one more space separates the detail.
  EXPECT_EQ(claim_line(true, "server starts and answers initialize", "412ms"),
            "  [PASS] server starts and answers initialize" + std::string(10, ' ') + " 412ms\n");
  // A 53-character name is kept whole, not cut to 46, and gets only the single separating space.
  EXPECT_EQ(claim_line(false, "fast call completes while slow call in flight (500ms)", "1.0ms"),
            "  [FAIL] fast call completes while slow call in flight (500ms) 1.0ms\n");
  // The two UTF-8 bytes of é count as one character, so padding is by characters: 1 + 45 = 46.
  EXPECT_EQ(claim_line(false, "\xc3\xa9", "d"),
            "  [FAIL] \xc3\xa9" + std::string(45, ' ') + " d\n");
}

TEST(Verify, PageUrlEscapesWhatCannotStandInAFileUrlPath) {
  EXPECT_EQ(page_url("C:\\Users\\me\\AppData\\Local\\Temp\\orvik_verify_12.html"),
            "file:///C:/Users/me/AppData/Local/Temp/orvik_verify_12.html");
  // Backslashes become slashes; space, '#', '%' and '?' are percent-escaped, and each byte of a
  // non-ASCII character is escaped separately in upper-case hex.
  EXPECT_EQ(page_url("C:\\Temp dir\\#1 100%?\\\xc3\xa9\\p.html"),
            "file:///C:/Temp%20dir/%231%20100%25%3F/%C3%A9/p.html");
  EXPECT_EQ(page_url("/tmp/orvik_verify_12.html"), "file:///tmp/orvik_verify_12.html");
}

TEST(Verify, TestPageIsTheFixedThreeLines) {
  EXPECT_EQ(kTestPage.size(), 151u);
  EXPECT_EQ(kTestPage.find('\n'), 49u);
  EXPECT_FALSE(kTestPage.ends_with("\n"));
}

// Rounding follows the exact binary value of the double, not its decimal spelling.
TEST(Verify, FixedDecimalsAreCorrectlyRounded) {
  EXPECT_EQ(fixed(412.4, 0), "412");
  EXPECT_EQ(fixed(412.6, 0), "413");
  EXPECT_EQ(fixed(0.05, 1), "0.1");  // 0.05000000000000000277
  EXPECT_EQ(fixed(2.25, 1), "2.2");  // an exact tie goes to even
  EXPECT_EQ(fixed(12345.678, 1), "12345.7");
}

TEST(Verify, JsonEqualityKeepsIntegersAndFloatsApart) {
  // Key order in objects does not matter, but array order does.
  EXPECT_TRUE(
      json_equal(json::parse("{\"x\":1,\"y\":[2,-3]}"), json::parse("{\"y\":[2,-3],\"x\":1}")));
  // The same value as an integer and as a float is unequal.
  EXPECT_FALSE(json_equal(json::parse("1"), json::parse("1.0")));
  EXPECT_TRUE(json_equal(json::parse("1.5"), json::parse("1.5")));
  // Unsigned and signed integers of one value are equal.
  EXPECT_TRUE(json_equal(json(uint64_t{5}), json(int64_t{5})));
  EXPECT_FALSE(json_equal(json::parse("{\"x\":1}"), json::parse("{\"x\":1,\"y\":1}")));
  EXPECT_FALSE(json_equal(json::parse("[1]"), json::parse("[1,1]")));
  EXPECT_FALSE(json_equal(json(nullptr), json(false)));
  // The largest unsigned value must not equal -1 by wrapping.
  EXPECT_FALSE(json_equal(json(uint64_t{18446744073709551615u}), json(int64_t{-1})));
}

TEST(Verify, DiagnosticNotationMarksAbsenceAndKinds) {
  EXPECT_EQ(debug_text(std::nullopt), "None");
  // Quotes, backslashes and newlines are escaped inside the quoted text.
  EXPECT_EQ(debug_text("back\"ground\\\n"), "Some(\"back\\\"ground\\\\\\n\")");
  EXPECT_EQ(debug_int(-5), "Some(-5)");
  EXPECT_EQ(debug_int(std::nullopt), "None");
  EXPECT_EQ(debug_json(std::nullopt), "None");
  // Keys come out sorted (x, y, z) and a float keeps its decimal point, so 2.0 stays Number(2.0).
  EXPECT_EQ(debug_json(json::parse("{\"y\":[true,null,1.5,2.0],\"x\":\"a\",\"z\":{}}")),
            "Some(Object {\"x\": String(\"a\"), \"y\": Array [Bool(true), Null, Number(1.5), "
            "Number(2.0)], \"z\": Object {}})");
}

}  // namespace
}  // namespace orvik::verify
