/*
 * Drives a text field that shows a 64-bit number as digits and checks that its text, its value and
 * its value_changed signals stay in step. FieldFixture puts a field into a known state with a spy
 * attached; a test then changes it by simulated keys, by set_value, or by switching notation or
 * length, and emitted turns the spy's records into plain numbers to compare. Most expectations sit
 * in tables whose rows each get a fresh field, so no row depends on the one before.
 */
#include "widgets/QRegisterField.hpp"

#include <QSignalSpy>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace {

constexpr qint64 LARGEST = std::numeric_limits<qint64>::max();

// QSignalSpy stores one argument list per emission, so the result holds the announced values in
// order, repeats included, and is empty when nothing was announced.
std::vector<qint64> emitted(const QSignalSpy& spy)
{
    std::vector<qint64> values;
    for (const auto& arguments : spy)
        values.push_back(arguments.at(0).toLongLong());
    return values;
}

// A field in the given state with the text cursor at the end, ready for keys.
struct FieldFixture {
    FieldFixture(ScaleNotation notation, unsigned char length, qint64 value)
    {
        field.set_notation(notation);
        field.set_length(length);
        field.set_value(value);
        // Passing false moves the cursor without selecting; a selection would be replaced by the
        // first key typed.
        field.end(false);
        // The spy already listens while this body runs, as member initialisers come first, so what
        // the setup announced has to be dropped here.
        spy.clear();
    }

    QRegisterField field;
    // Must stay declared after the field: it connects to a constructed object and is destroyed
    // before it.
    QSignalSpy spy{&field, &QRegisterField::value_changed};
};

struct EditCase {
    const char* name;
    ScaleNotation notation;
    unsigned char length;
    qint64 start;
    std::function<void(QRegisterField&)> edit;
    qint64 value;
    const char* text;
    // The values announced during the edit alone, in order. The trailing underscore avoids Qt's
    // signals macro.
    std::vector<qint64> signals_;
};

void type(QRegisterField& field, const char* keys) { QTest::keyClicks(&field, keys); }

// The lambda keeps only the pointer, so keys must outlive it; the string literals in the table do.
std::function<void(QRegisterField&)> typed(const char* keys)
{
    return [keys](QRegisterField& field) { type(field, keys); };
}

// Each key is its own edit, and so is the Backspace that empties the field. With "0012" the
// emptying announces 0, the two zeros 0 each, then 1 and 12, which gives {0, 0, 0, 1, 12}.
std::function<void(QRegisterField&)> retyped(const char* keys)
{
    return [keys](QRegisterField& field) {
        field.selectAll();
        QTest::keyClick(&field, Qt::Key_Backspace);
        type(field, keys);
    };
}

// A refused key leaves text and value as they were and announces nothing, hence the empty lists.
// With 8 bits the limit is 255: 25 followed by 5 is exactly 255 and stays, 25 followed by 6 is 256
// and goes. In HEX ff followed by 0 would be 4080, and in BIN a ninth 1 would be 511. Appending f
// to LARGEST makes 17 hex digits, more than 64 bits can hold.
const std::vector<EditCase> EDITS = {
    {"clearing gives 0",
     HEX,
     64,
     0x5a,
     [](QRegisterField& field) {
         field.selectAll();
         QTest::keyClick(&field, Qt::Key_Delete);
     },
     0,
     "0",
     {0}},
    {"backspacing the last digit gives 0",
     DEC,
     64,
     7,
     [](QRegisterField& field) { QTest::keyClick(&field, Qt::Key_Backspace); },
     0,
     "0",
     {0}},
    {"leading zeros are dropped", DEC, 64, 9, retyped("0012"), 12, "12", {0, 0, 0, 1, 12}},
    {"upper-case hex is shown lower-case", HEX, 64, 0, retyped("FF"), 255, "ff", {0, 15, 255}},
    {"the last value below 2^8 is taken", DEC, 8, 25, typed("5"), 255, "255", {255}},
    {"2^8 is undone in DEC", DEC, 8, 25, typed("6"), 25, "25", {}},
    {"2^8 is undone in HEX", HEX, 8, 0xff, typed("0"), 0xff, "ff", {}},
    {"2^8 is undone in BIN", BIN, 8, 0xff, typed("1"), 0xff, "11111111", {}},
    {"too many digits for 64 bits are undone",
     HEX,
     64,
     LARGEST,
     typed("f"),
     LARGEST,
     "7fffffffffffffff",
     {}},
    {"2 is no binary digit", BIN, 64, 1, typed("2"), 1, "1", {}},
    {"8 is no octal digit", OCT, 64, 1, typed("8"), 1, "1", {}},
    {"a is no decimal digit", DEC, 64, 1, typed("a"), 1, "1", {}},
    {"g is no hex digit", HEX, 64, 1, typed("g"), 1, "1", {}},
    {"no sign", DEC, 64, 1, typed("-"), 1, "1", {}},
};

} // namespace

TEST(QRegisterFieldTest, EditsLeaveTextAndValueAgreeing)
{
    for (const auto& each : EDITS) {
        SCOPED_TRACE(each.name);
        FieldFixture fixture(each.notation, each.length, each.start);
        each.edit(fixture.field);
        EXPECT_EQ(fixture.field.value(), each.value);
        EXPECT_EQ(fixture.field.text(), each.text);
        // Comparing the whole list catches an extra or repeated signal as well as a missing one.
        EXPECT_EQ(emitted(fixture.spy), each.signals_);
    }
}

TEST(QRegisterFieldTest, SetValueTakesOnlyWhatFitsTheLength)
{
    struct Case {
        unsigned char length;
        qint64 offered;
        bool taken;
    };
    // A length of n bits admits 0 to 2^n - 1, but the value is a signed qint64, so from 63 bits on
    // the top stays at LARGEST, even for length 200. Negative values are refused at 64 bits too,
    // although their bit patterns would fit.
    const std::vector<Case> cases = {
        {8, 1, true}, // the same value again is announced again
        {8, 255, true},
        {8, 256, false},
        {8, -1, false},
        {1, 2, false},
        {62, (qint64(1) << 62) - 1, true},
        {62, qint64(1) << 62, false},
        {63, LARGEST, true},
        {64, LARGEST, true},
        {64, -1, false},
        {64, std::numeric_limits<qint64>::min(), false},
        {200, LARGEST, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(testing::Message() << "length " << int(each.length) << ", " << each.offered);
        // The starting value 1 fits even the one-bit row, so the setup itself is never refused.
        FieldFixture fixture(HEX, each.length, 1);
        fixture.field.set_value(each.offered);
        const qint64 held = each.taken ? each.offered : 1;
        EXPECT_EQ(fixture.field.value(), held);
        EXPECT_EQ(fixture.field.text(), QString::number(held, 16));
        EXPECT_EQ(emitted(fixture.spy),
                  each.taken ? std::vector<qint64>{each.offered} : std::vector<qint64>{});
    }
}

// The validator judges only the alphabet and the number of digits. 64 times F is acceptable here
// although it is far beyond a qint64, so the range is held elsewhere, as the undone rows in EDITS
// show.
TEST(QRegisterFieldTest, ValidatorBoundsEveryNotationAtSixtyFourDigits)
{
    struct Case {
        ScaleNotation notation;
        QChar digit;
        QChar foreign;
    };
    const std::vector<Case> cases = {
        {BIN, '1', '2'}, {OCT, '7', '8'}, {DEC, '9', 'a'}, {HEX, 'F', 'g'}};
    for (const auto& each : cases) {
        SCOPED_TRACE(testing::Message() << "notation " << quint32(each.notation));
        QRegisterField field;
        field.set_notation(each.notation);
        const QValidator* validator = field.validator();
        ASSERT_NE(validator, nullptr);
        // The text is taken by value because validate wants modifiable references to both the text
        // and the position.
        auto verdict = [validator](QString text) {
            int position = text.size();
            return validator->validate(text, position);
        };
        EXPECT_EQ(verdict(QString(64, each.digit)), QValidator::Acceptable);
        EXPECT_EQ(verdict(QString(65, each.digit)), QValidator::Invalid);
        EXPECT_EQ(verdict(QString(each.foreign)), QValidator::Invalid);
        EXPECT_EQ(verdict("-1"), QValidator::Invalid);
        // QLineEdit takes back an edit its validator calls Invalid, so an Invalid empty text would
        // make the field impossible to clear.
        EXPECT_NE(verdict(""), QValidator::Invalid);
    }
}

TEST(QRegisterFieldTest, NotationSwitchAnnouncesOnlyWhenTheDigitsChange)
{
    struct Case {
        ScaleNotation from;
        qint64 value;
        ScaleNotation to;
        const char* text;
        std::vector<qint64> signals_;
    };
    // The value is the same before and after each switch; only its digits decide. 10 goes from "a"
    // to "12" in octal and is announced, while 5 reads "5" in OCT, DEC and HEX and stays silent.
    const std::vector<Case> cases = {
        {HEX, 10, OCT, "12", {10}}, {HEX, 10, BIN, "1010", {10}}, {DEC, 255, HEX, "ff", {255}},
        {OCT, 5, DEC, "5", {}},     {DEC, 5, HEX, "5", {}},       {HEX, 5, OCT, "5", {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(testing::Message()
                     << each.value << " " << quint32(each.from) << " -> " << quint32(each.to));
        FieldFixture fixture(each.from, 64, each.value);
        fixture.field.set_notation(each.to);
        EXPECT_EQ(fixture.field.notation(), each.to);
        EXPECT_EQ(fixture.field.text(), each.text);
        EXPECT_EQ(fixture.field.value(), each.value);
        EXPECT_EQ(emitted(fixture.spy), each.signals_);
    }
}

TEST(QRegisterFieldTest, NewNotationGovernsTyping)
{
    FieldFixture fixture(HEX, 64, 1);
    fixture.field.set_notation(BIN);
    // Repeats the fixture's last steps, so that nothing the switch did to cursor or spy counts. Of
    // the keys, a is refused in BIN and 0 turns "1" into "10", which is 2.
    fixture.field.end(false);
    fixture.spy.clear();
    type(fixture.field, "a0");
    EXPECT_EQ(fixture.field.text(), "10");
    EXPECT_EQ(fixture.field.value(), 2);
    EXPECT_EQ(emitted(fixture.spy), std::vector<qint64>{2});
}

TEST(QRegisterFieldTest, ShorterLengthBindsOnlyLaterValues)
{
    // 0x12c is 300 and needs nine bits. Shortening to 8 neither cuts nor clamps it, and refusing
    // 0x100 brings the too wide value back into view unchanged; only 0xff, which fits, replaces
    // it.
    FieldFixture fixture(HEX, 16, 0x12c);
    fixture.field.set_length(8);
    EXPECT_EQ(fixture.field.value(), 0x12c);
    EXPECT_EQ(fixture.field.text(), "12c");
    EXPECT_TRUE(fixture.spy.isEmpty());

    fixture.field.set_value(0x100);
    EXPECT_EQ(fixture.field.value(), 0x12c);
    EXPECT_EQ(fixture.field.text(), "12c");
    fixture.field.set_value(0xff);
    EXPECT_EQ(fixture.field.value(), 0xff);
    EXPECT_EQ(emitted(fixture.spy), std::vector<qint64>{0xff});
}

TEST(QRegisterFieldTest, StartsEmptyInHexAndExposesProperties)
{
    QRegisterField field;
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(field.value(), 0);
    EXPECT_EQ(field.property("notation").value<ScaleNotation>(), HEX);
    EXPECT_EQ(field.property("length").value<unsigned char>(), QRegisterField::DEFAULT_LENGTH);

    ASSERT_TRUE(field.setProperty("notation", QVariant::fromValue(OCT)));
    // The type is spelled out because a plain 3 would be stored as an int. Three bits hold 0 to 7,
    // so 8 is refused below and 7 is taken.
    ASSERT_TRUE(field.setProperty("length", QVariant::fromValue<unsigned char>(3)));
    EXPECT_EQ(field.notation(), OCT);
    EXPECT_EQ(field.length(), 3);
    EXPECT_EQ(field.text(), "0");
    field.set_value(8);
    EXPECT_EQ(field.value(), 0);
    field.set_value(7);
    EXPECT_EQ(field.text(), "7");
}
