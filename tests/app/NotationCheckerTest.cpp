/*
 * Drives the notation widget through its child radio buttons, found by object name, and records
 * its change signal with a spy. The fixture builds a new widget and spy for each test, so counts
 * start at zero and the hex button is checked. The tests tell a user's press, which must announce
 * a notation, from a change made in code, which must not.
 */
#include "widgets/NotationChecker.hpp"

#include <QCoreApplication>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ButtonCase {
    const char* name;
    ScaleNotation notation;
};

const std::vector<ButtonCase> BUTTONS = {
    {"bin_button_", BIN}, {"oct_button_", OCT}, {"dec_button_", DEC}, {"hex_button_", HEX}};

class NotationCheckerTest : public ::testing::Test {
protected:
    // EXPECT is used because gtest's fatal ASSERT macros compile only in functions that return
    // void, and this one returns the button.
    QRadioButton* button(const char* name)
    {
        auto* found = checker_.findChild<QRadioButton*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    NotationChecker checker_;
    // Declared after checker_ because members are built in declaration order and the spy connects
    // to a live widget.
    QSignalSpy spy_{&checker_, &NotationChecker::change};
};

} // namespace

TEST_F(NotationCheckerTest, StartsOnHexWithTheFormsLook)
{
    EXPECT_TRUE(button("hex_button_")->isChecked());
    EXPECT_FALSE(button("bin_button_")->isChecked());
    EXPECT_EQ(checker_.objectName(), "NotationForm");
    EXPECT_EQ(checker_.size(), QSize(191, 23));
    EXPECT_EQ(checker_.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(checker_.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(button("dec_button_")->text(), "dec");
    EXPECT_EQ(button("oct_button_")->geometry(), QRect(49, 2, 41, 21));
}

TEST_F(NotationCheckerTest, EachButtonAnnouncesItsNotationOnPress)
{
    for (const auto& each : BUTTONS) {
        spy_.clear();
        QRadioButton* pressed = button(each.name);
        // Press and release are sent apart, so the count of 1 shows that the press alone
        // announces.
        QTest::mousePress(pressed, Qt::LeftButton);
        ASSERT_EQ(spy_.count(), 1) << each.name;
        EXPECT_EQ(spy_.at(0).at(0).value<ScaleNotation>(), each.notation) << each.name;
        QTest::mouseRelease(pressed, Qt::LeftButton);
        EXPECT_EQ(spy_.count(), 1) << "release must not announce again: " << each.name;
        EXPECT_TRUE(pressed->isChecked()) << each.name;
        for (const auto& other : BUTTONS) {
            // Both loops walk BUTTONS by reference, so equal addresses mean the same row.
            if (&other != &each) {
                EXPECT_FALSE(button(other.name)->isChecked()) << other.name;
            }
        }
    }
}

TEST_F(NotationCheckerTest, PressingTheCurrentChoiceAnnouncesItAgain)
{
    QTest::mouseClick(button("hex_button_"), Qt::LeftButton);
    // Hex is checked from the start, so neither click changes the state; a signal tied to toggling
    // would count 0 here, not 2.
    QTest::mouseClick(button("hex_button_"), Qt::LeftButton);
    ASSERT_EQ(spy_.count(), 2);
    EXPECT_EQ(spy_.at(0).at(0).value<ScaleNotation>(), HEX);
    EXPECT_EQ(spy_.at(1).at(0).value<ScaleNotation>(), HEX);
}

TEST_F(NotationCheckerTest, CheckingWithoutAPressAnnouncesNothing)
{
    button("bin_button_")->setChecked(true);
    button("dec_button_")->toggle();
    EXPECT_EQ(spy_.count(), 0);
}

TEST_F(NotationCheckerTest, NotationCrossesAQueuedConnection)
{
    std::vector<ScaleNotation> received;
    QObject receiver;
    QObject::connect(
        &checker_, &NotationChecker::change, &receiver,
        [&received](ScaleNotation notation) { received.push_back(notation); },
        Qt::QueuedConnection);
    QTest::mousePress(button("oct_button_"), Qt::LeftButton);
    // The queued slot runs only when events are processed, and Qt can queue the argument only if
    // its type is known to the meta-type system.
    QCoreApplication::processEvents();
    EXPECT_EQ(received, std::vector<ScaleNotation>{OCT});
}
