#include <gtest/gtest.h>

#include "net/TextHelpers.h"

TEST(TextHelpers, TrimRemovesOnlyTheGivenCharactersAtTheEnds) {
    EXPECT_EQ(trimLeft("  \tab c ", " \t"), "ab c ");
    EXPECT_EQ(trimRight("  ab c \t", " \t"), "  ab c");
    EXPECT_EQ(trim(" \t ab c\t ", " \t"), "ab c");
    EXPECT_EQ(trim(" \t \t", " \t"), "");
    EXPECT_EQ(trim("", " \t"), "");
    EXPECT_EQ(trim("xxaxx", "x"), "a");
}

TEST(TextHelpers, ToUint16AcceptsOneNumberInRange) {
    struct Case {
        const char* text;
        std::uint16_t value;
    };
    for (const Case& c : {Case{"80", 80}, Case{"  8080\t", 8080}, Case{"0", 0}, Case{"65535", 65535},
                          Case{"007", 7}}) {
        EXPECT_EQ(toUint16(c.text), c.value) << c.text;
    }
}

TEST(TextHelpers, ToUint16RefusesEverythingElse) {
    for (const char* text : {"", "   ", "65536", "80x", "x80", "8 0", "-1", "+5", "99999999999", "0x50", "http"}) {
        EXPECT_THROW(toUint16(text), quarn::ParseException) << "'" << text << "'";
    }
}

TEST(TextHelpers, FormatStringGrowsUntilTheTextFits) {
    EXPECT_EQ(formatString(" %ld ms", 37L), " 37 ms");
    EXPECT_EQ(formatString("%d.%d.%d.%d", 10, 0, 0, 1), "10.0.0.1");
    const std::string long1000(1000, 'x');
    EXPECT_EQ(formatString("%s", long1000.c_str()), long1000);
    EXPECT_EQ(formatString(nullptr), "");
}
