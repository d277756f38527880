/*
 * Checks how a CVelkVariable converts between text, integer and float, how its kind and name
 * behave when values are set or copied, and how named variables are found in a list. The
 * conversions are table driven: a row holds a function to run on a new variable and the three
 * readings expected afterwards, and one parameterized body makes all three on the same object. The
 * list tests share a fixture that empties its list after each test. Variables are reference
 * counted, so a test that creates one with new ends by calling drop().
 */
#include "velklib/document/CVelkVariable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <functional>
#include <ostream>
#include <vector>
#include <string>

using velk::CVelkVariable;
using velk::IZQVariable;

namespace
{

struct ConversionCase
{
    const char* label;
    std::function<void(CVelkVariable&)> assign;
    std::string text;
    irr::s32 integer;
    irr::f32 number;
};

// GoogleTest finds this by argument-dependent lookup and prints the label when a case fails,
// instead of the raw bytes of the struct.
void PrintTo(const ConversionCase& c, std::ostream* os)
{
    *os << c.label;
}

class VariableConversion : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P(VariableConversion, ReadsAsTextIntegerAndFloat)
{
    const ConversionCase& c = GetParam();
    CVelkVariable* variable = new CVelkVariable();
    c.assign(*variable);
    // The expected text is a std::string, so characters are compared and not pointers. Reading the
    // text first also means that the two numeric readings run after a text has been produced.
    EXPECT_EQ(variable->getValueAsString(), c.text);
    EXPECT_EQ(variable->getValueAsInt(), c.integer);
    EXPECT_FLOAT_EQ(variable->getValueAsFloat(), c.number);
    variable->drop();
}

// Only the pointer is captured, so the text must outlive the test case; string literals do. A null
// pointer is passed on to the setter unchanged.
auto asText(const char* text)
{
    return [text](CVelkVariable& v) { v.setValueAsString(text); };
}
auto asInt(irr::s32 value)
{
    return [value](CVelkVariable& v) { v.setValueAsInt(value); };
}
auto asFloat(irr::f32 value)
{
    return [value](CVelkVariable& v) { v.setValueAsFloat(value); };
}

// Floats become integers by dropping the fraction towards zero and are clamped at the integer
// limits: -3.75 gives -3 and 1e10 gives INT_MAX. As text, a float close enough to a whole number
// loses its decimals, others get six: 2.0000005f reads "2", but 2.000002f reads "2.000002". Text
// keeps its exact characters and is parsed separately for each numeric reading, so "-3.25e2" is -3
// as an integer, which stops at the point, and -325 as a float. Likewise " 5" is 5 as an integer
// but 0 as a float.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, VariableConversion,
    ::testing::Values(
        ConversionCase{"new variable", [](CVelkVariable&) {}, "0", 0, 0.0f},
        ConversionCase{"integer", asInt(42), "42", 42, 42.0f},
        ConversionCase{"negative integer", asInt(-17), "-17", -17, -17.0f},
        ConversionCase{"smallest integer", asInt(INT_MIN), "-2147483648", INT_MIN, -2147483648.0f},
        ConversionCase{"float with fraction", asFloat(2.5f), "2.500000", 2, 2.5f},
        ConversionCase{"negative float above -1", asFloat(-0.5f), "-0.500000", 0, -0.5f},
        ConversionCase{"negative float", asFloat(-3.75f), "-3.750000", -3, -3.75f},
        ConversionCase{"whole float", asFloat(3.0f), "3", 3, 3.0f},
        ConversionCase{"float just above whole", asFloat(7.0000001f), "7", 7, 7.0000001f},
        ConversionCase{"float just below whole negative", asFloat(-2.0000001f), "-2", -2, -2.0000001f},
        ConversionCase{"fraction within tolerance", asFloat(2.0000005f), "2", 2, 2.0000005f},
        ConversionCase{"fraction beyond tolerance", asFloat(2.000002f), "2.000002", 2, 2.000002f},
        ConversionCase{"tiny negative float", asFloat(-0.0000001f), "0", 0, -0.0000001f},
        ConversionCase{"six decimals rounded", asFloat(123456.7f), "123456.703125", 123456, 123456.7f},
        ConversionCase{"float beyond integer range", asFloat(1e10f), "10000000000", INT_MAX, 1e10f},
        ConversionCase{"float below integer range", asFloat(-1e10f), "-10000000000", INT_MIN, -1e10f},
        ConversionCase{"largest float", asFloat(3.4028235e38f), "340282346638528859811704183484516925440",
                       INT_MAX, 3.4028235e38f},
        ConversionCase{"text with trailing letters", asText("12abc"), "12abc", 12, 12.0f},
        ConversionCase{"text with leading blank", asText(" 5"), " 5", 5, 0.0f},
        ConversionCase{"text not a number", asText("abc"), "abc", 0, 0.0f},
        ConversionCase{"empty text", asText(""), "", 0, 0.0f},
        ConversionCase{"null text", asText(nullptr), "", 0, 0.0f},
        ConversionCase{"text with fraction and exponent", asText("-3.25e2"), "-3.25e2", -3, -325.0f},
        ConversionCase{"text with plus sign", asText("+8.5"), "+8.5", 8, 8.5f},
        ConversionCase{"text with decimal point first", asText(".5"), ".5", 0, 0.5f},
        ConversionCase{"text beyond integer range", asText("99999999999"), "99999999999", INT_MAX, 1e11f},
        ConversionCase{"text below integer range", asText("-99999999999"), "-99999999999", INT_MIN, -1e11f}),
    [](const ::testing::TestParamInfo<ConversionCase>& info)
    {
        // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
        // "negative float above -1" becomes "negative_float_above__1". Two labels that differ only
        // in punctuation would collide.
        std::string name;
        for (const char* p = info.param.label; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(Variable, KindFollowsTheLastSetter)
{
    CVelkVariable* variable = new CVelkVariable();
    EXPECT_FALSE(variable->isString());
    // The text looks like a number but still counts as text: the kind comes from the setter
    // called, not from the content.
    variable->setValueAsString("7");
    EXPECT_TRUE(variable->isString());
    variable->setValueAsFloat(1.5f);
    EXPECT_FALSE(variable->isString());
    // Asking for text must not turn a number into a text.
    variable->getValueAsString();
    EXPECT_FALSE(variable->isString());
    variable->drop();
}

TEST(Variable, TextIsRecomputedAfterTheValueChanges)
{
    CVelkVariable* variable = new CVelkVariable();
    // The text is read between the setters, so one kept from an earlier value would show up as a
    // stale "5" or "1.500000".
    variable->setValueAsInt(5);
    EXPECT_STREQ(variable->getValueAsString(), "5");
    variable->setValueAsFloat(1.5f);
    EXPECT_STREQ(variable->getValueAsString(), "1.500000");
    variable->setValueAsInt(-9);
    EXPECT_STREQ(variable->getValueAsString(), "-9");
    variable->drop();
}

TEST(Variable, NotANumberReadsAsIntegerZero)
{
    CVelkVariable* variable = new CVelkVariable();
    // NaN compares false with every limit, so clamping alone does not catch it, and converting it
    // straight to an integer is undefined in C++.
    variable->setValueAsFloat(std::nanf(""));
    EXPECT_EQ(variable->getValueAsInt(), 0);
    EXPECT_TRUE(std::isnan(variable->getValueAsFloat()));
    variable->drop();
}

TEST(Variable, SetValueFromCopiesKindAndValueButKeepsTheName)
{
    CVelkVariable* receiver = new CVelkVariable();
    CVelkVariable* source = new CVelkVariable();
    receiver->setName("receiver");
    receiver->setValueAsInt(3);
    source->setName("source");
    source->setValueAsString("hello");

    receiver->setValueFrom(source);
    EXPECT_TRUE(receiver->isString());
    EXPECT_STREQ(receiver->getValueAsString(), "hello");
    EXPECT_STREQ(receiver->getName(), "receiver");

    // The second copy goes from text back to a number on the same receiver, so nothing of "hello"
    // may remain in its kind or its text.
    source->setValueAsFloat(0.25f);
    receiver->setValueFrom(source);
    EXPECT_FALSE(receiver->isString());
    EXPECT_FLOAT_EQ(receiver->getValueAsFloat(), 0.25f);
    EXPECT_STREQ(receiver->getValueAsString(), "0.250000");

    // A null source leaves the receiver as it was, here at 0.25.
    receiver->setValueFrom(nullptr);
    EXPECT_FLOAT_EQ(receiver->getValueAsFloat(), 0.25f);

    source->drop();
    receiver->drop();
}

TEST(Variable, NullNameIsStoredAsEmpty)
{
    CVelkVariable* variable = new CVelkVariable();
    variable->setName("x");
    variable->setName(nullptr);
    EXPECT_STREQ(variable->getName(), "");
    EXPECT_EQ(variable->getNameString().size(), 0u);
    variable->drop();
}

class VariableList : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Releases the variables that findOrCreateVariable put into the list, which is why the
        // tests below do not drop them.
        velk::dropVariables(list);
        EXPECT_EQ(list.size(), 0u);
    }

    velk::CVelkVariableList list;
};

TEST_F(VariableList, NamesDifferingOnlyInLetterCaseAreOneVariable)
{
    IZQVariable* score = velk::findOrCreateVariable(list, "Score", true);
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->getValueAsInt(), 0);
    score->setValueAsInt(10);

    // Permission to create matters only when nothing matches. A match returns the existing object,
    // which keeps the spelling it was created with.
    EXPECT_EQ(velk::findOrCreateVariable(list, "SCORE", true), score);
    EXPECT_EQ(velk::findOrCreateVariable(list, "score", false), score);
    EXPECT_STREQ(score->getName(), "Score");
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(VariableList, MissingVariableWithoutCreationIsNull)
{
    EXPECT_EQ(velk::findOrCreateVariable(list, "lives", false), nullptr);
    EXPECT_EQ(velk::findOrCreateVariable(list, nullptr, true), nullptr);
    EXPECT_EQ(list.size(), 0u);
}

TEST_F(VariableList, OnlyAsciiLettersAreFoldedAndLengthsMustMatch)
{
    IZQVariable* bracket = velk::findOrCreateVariable(list, "x[", true);
    // '[' and '{' differ exactly by the bit that separates upper and lower case letters.
    IZQVariable* brace = velk::findOrCreateVariable(list, "X{", true);
    // In UTF-8 these two accented letters differ only in the last byte, 0x89 against 0xA9, which
    // is the same 0x20 bit. Folding bytes without checking for A to Z would merge them.
    IZQVariable* upperE = velk::findOrCreateVariable(list, "\xc3\x89", true);
    IZQVariable* lowerE = velk::findOrCreateVariable(list, "\xc3\xa9", true);
    IZQVariable* prefix = velk::findOrCreateVariable(list, "x", true);
    IZQVariable* longer = velk::findOrCreateVariable(list, "x[1", true);

    const IZQVariable* all[] = {bracket, brace, upperE, lowerE, prefix, longer};
    // Compares each of the 15 pairs once.
    for (std::size_t i = 0; i < 6; ++i)
        for (std::size_t j = i + 1; j < 6; ++j)
            EXPECT_NE(all[i], all[j]) << all[i]->getName() << " also found as " << all[j]->getName();
    EXPECT_EQ(list.size(), 6u);
}

TEST_F(VariableList, ManyVariablesKeepCreationOrderAndEachIsFoundInAnyLetterCase)
{
    std::vector<IZQVariable*> made;
    for (int i = 0; i < 2000; ++i)
        made.push_back(velk::findOrCreateVariable(list, ("Var" + std::to_string(i)).c_str(), true));
    ASSERT_EQ(list.size(), 2000u);
    for (int i = 0; i < 2000; ++i)
    {
        EXPECT_EQ(list[static_cast<irr::u32>(i)], made[static_cast<std::size_t>(i)]);
        EXPECT_EQ(velk::findOrCreateVariable(list, ("vAR" + std::to_string(i)).c_str(), false),
                  made[static_cast<std::size_t>(i)]);
    }
    EXPECT_STREQ(list[1999]->getName(), "Var1999");
    // The names made end at Var1999, so this is the first number without a variable.
    EXPECT_EQ(velk::findOrCreateVariable(list, "var2000", false), nullptr);
}

} // namespace
