/*
 * Checks how ParseForm splits and decodes form bodies.
 */
#include "cloudhost/form.h"

#include <gtest/gtest.h>

using cloudhost::ParseForm;

TEST(CloudHostForm, DecodesFieldsAndDropsTheTrailingZero) {
    // The length 43 is 42 characters plus the zero, which strlen would leave out.
    auto f = ParseForm(std::string_view("app_key=BRENX_1_BX3210_LRM03_1&version=102\0", 43));
    EXPECT_EQ(f["app_key"], "BRENX_1_BX3210_LRM03_1");
    EXPECT_EQ(f["version"], "102");
}

TEST(CloudHostForm, PercentAndPlusDecoding) {
    auto f = ParseForm("a=x%26y%3Dz&b=one+two&c=%zz&d&=e");
    // Splitting has to come before decoding, or %26 would end the field at x.
    EXPECT_EQ(f["a"], "x&y=z");
    EXPECT_EQ(f["b"], "one two");
    EXPECT_EQ(f["c"], "%zz");
    EXPECT_EQ(f["d"], "");
    EXPECT_EQ(f[""], "e");
}
