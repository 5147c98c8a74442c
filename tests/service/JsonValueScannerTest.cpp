/*
 * Checks an incremental scanner that is fed a JSON text in pieces and reports after each piece
 * whether one whole value has ended. State such as being inside a string or just after a backslash
 * must carry across pieces. Random bytes must not break it, and reset must return it to empty.
 */
#include "io/JsonValueScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// completeAfter has one entry per piece: the expected feed result after that piece.
struct ScanCase {
    std::vector<std::string> pieces;
    std::vector<bool> completeAfter;
};

TEST(JsonValueScanner, FindsTheEndOfOneValue) {
    // A bare number is only known to be complete at a following delimiter, so "1234" waits for the
    // space. A lone "}" reports complete at once, and empty or blank input never completes.
    const ScanCase cases[] = {
        {{"{\"a\":1}"}, {true}},
        {{"  \n{", "\"a\":[1,{}]", "}"}, {false, false, true}},
        {{"{\"a\":\"}\"", "}"}, {false, true}},                 // brace inside a string
        {{"{\"a\":\"\\\"}", "\"}"}, {false, true}},             // escaped quote
        {{"{\"a\":\"\\\\\"", "}"}, {false, true}},              // escaped backslash before quote
        {{"{\"a\":\"x\\", "\"}", "\"}"}, {false, false, true}}, // escape split across pieces
        {{"[1,2", "]"}, {false, true}},
        {{"\"text", "\""}, {false, true}},
        {{"123", "4", " "}, {false, false, true}}, // bare number ends at a delimiter
        {{"true", "}"}, {false, true}},
        {{"}"}, {true}}, // malformed: nothing to wait for
        {{""}, {false}},
        {{"   "}, {false}},
    };
    for (const auto& c : cases) {
        // A new scanner for each case, so no state carries from one case to the next.
        qorvan::JsonValueScanner scanner;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(scanner.feed(c.pieces[i].data(), c.pieces[i].size()), c.completeAfter[i])
                << "piece " << i << " of " << c.pieces[0];
        }
    }
}

TEST(JsonValueScanner, SurvivesGarbageAndResets) {
    qorvan::JsonValueScanner scanner;
    std::string garbage;
    // (i * 131) & 0xff runs through all byte values, including quotes, braces and backslashes in
    // arbitrary order.
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 131) & 0xff);
    scanner.feed(garbage.data(), garbage.size());
    scanner.reset();
    EXPECT_FALSE(scanner.complete());
    EXPECT_TRUE(scanner.feed("{}", 2));
    // Once complete, the scanner ignores further input until reset.
    EXPECT_TRUE(scanner.feed("{", 1)); // stays complete until reset
}

} // namespace
