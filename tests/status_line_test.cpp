// The status line's text: separators for display and the shortening in the
// middle, measured one unit per byte.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "app/status_line.h"

namespace {

// A fixed-width font: every byte is one unit wide. Remembers every text it
// was asked to measure, so a test can follow the walk.
struct FixedWidth {
    std::vector<std::string> measured;
    int fail_from = -1;  // the measurement with this number fails, and all after it

    static int measure(void* context, const char* text)
    {
        FixedWidth* self = static_cast<FixedWidth*>(context);
        self->measured.push_back(text);
        if (self->fail_from >= 0 && static_cast<int>(self->measured.size()) > self->fail_from)
            return -1;
        return static_cast<int>(std::string(text).size());
    }
};

std::string shown_for(const std::string& path, FixedWidth* font, int limit)
{
    TextMeasure measure = {FixedWidth::measure, font, limit};
    char* shown = shorten_path(path.c_str(), font ? &measure : nullptr);
    EXPECT_NE(shown, nullptr);
    std::string result = shown ? shown : "";
    free(shown);
    return result;
}

}  // namespace

TEST(StatusLine, HalvesAPathThatNeverFitsDownToOneByte)
{
    FixedWidth font;
    EXPECT_EQ(shown_for("abcdefgh", &font, 3), "a...");
    std::vector<std::string> walk = {"abcdefgh", "abcd...gh", "abc...h", "ab...", "a..."};
    EXPECT_EQ(font.measured, walk);
}

TEST(StatusLine, StopsAtTheFirstTextThatFits)
{
    struct Case {
        const char* path;
        int limit;
        const char* shown;
    } cases[] = {
        {"abcdefgh", 8, "abcdefgh"},   // equal width fits
        {"abcdefgh", 7, "abc...h"},    // abcd...gh is 9 wide
        {"abcdefgh", 5, "ab..."},
        {"", 0, ""},
        {"x", 0, "x"},                 // nothing left to halve
    };
    for (const Case& c : cases) {
        FixedWidth font;
        EXPECT_EQ(shown_for(c.path, &font, c.limit), c.shown)
            << c.path << " in " << c.limit;
    }
}

TEST(StatusLine, AFittingPathIsShownWholeWithSlashes)
{
    // 0x82 0x5C is one character whose second byte looks like a backslash:
    // it stays; the backslashes and 0xFF outside characters become '/'.
    const std::string path = "dir\\sub\xFF" "a\x82\x5C" "b/c\\d";
    const std::string expected = "dir/sub/a\x82\x5C" "b/c/d";
    FixedWidth font;
    EXPECT_EQ(shown_for(path, &font, 100), expected);
    EXPECT_EQ(shown_for(path, nullptr, 0), expected);
}

TEST(StatusLine, NothingMeasurableShowsTheWholePath)
{
    const std::string path(300, 'x');
    EXPECT_EQ(shown_for(path, nullptr, 0), path);
}

TEST(StatusLine, AFailedMeasurementShowsWhatWasReachedSoFar)
{
    FixedWidth whole;
    whole.fail_from = 0;
    EXPECT_EQ(shown_for("abcdefgh", &whole, 3), "abcdefgh");
    FixedWidth later;
    later.fail_from = 2;
    EXPECT_EQ(shown_for("abcdefgh", &later, 3), "abc...h");
}

TEST(StatusLine, NoHalfCharacterBeforeTheEllipsis)
{
    // "abc", the two-byte character 0x82 0xA0, "defg": the first half is
    // "abc" plus a lead byte, which goes; the cut then drops the character's
    // second byte and the 'd' after it.
    FixedWidth font;
    EXPECT_EQ(shown_for("abc\x82\xA0" "defg", &font, 0), "a...");
    std::vector<std::string> walk = {"abc\x82\xA0" "defg", "abc...efg", "abc...g", "ab...",
                                     "a..."};
    EXPECT_EQ(font.measured, walk);
}

TEST(StatusLine, ALeadByteAtTheEndDoesNotHideTheTerminator)
{
    FixedWidth font;
    EXPECT_EQ(shown_for("a\\b\x82", &font, 100), "a/b\x82");
}
