#include "support/SimulatedStand.hpp"
#include "support/WaitUntil.hpp"

#include "control/ControlController.hpp"
#include "control/RegistersConfig.hpp"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using korvan::controller::Control;
using korvan::gui::RegistersConfig;
using korvan::sim::UsbFault;
using korvan::sim::UsbStep;
using Word = SimulatedStand::Word;

namespace {

// Command codes of the shipped map, in the order "Set" writes them.
constexpr unsigned REF = 0, CINT = 2, CMOD = 6, FRAC = 4, CTR1 = 8, CTR2 = 10, CTR3 = 12, PRW = 7,
                   PRA = 9;

struct ControlControllerTest : ::testing::Test {
    SimulatedStand bench;
    Control controller;

    // How many OUT queries the board has answered so far.
    std::size_t out_queries() const
    {
        const std::vector<std::string> journal = bench.board().journal();
        return static_cast<std::size_t>(
            std::count(journal.begin(), journal.end(), std::string("bulk out 01: 05")));
    }
};

TEST_F(ControlControllerTest, SetWritesNineWordsInOrder)
{
    RegistersConfig config{};
    config.r = 4;
    config.cint = 120;
    config.frac = 1;
    config.mod = 8;
    config.ctr1.osel = 3;
    config.ctr2.cnt = 1;
    config.pra.pra = 1;
    config.prw.lfmst = 5;
    config.ctr3.pmt = 2;
    QSignalSpy errors(&controller, &Control::io_error);
    controller.write_configuration(&config);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(bench.written_words(), (std::vector<Word>{{REF, 4},
                                                        {CINT, 120},
                                                        {CMOD, 8},
                                                        {FRAC, 1},
                                                        {CTR1, 3u << 9},
                                                        {CTR2, 1u << 8},
                                                        {CTR3, 2},
                                                        {PRW, 5},
                                                        {PRA, 1u << 14}}));
    EXPECT_EQ(bench.lab().chip().register_value(CTR1), 3u << 9);
}

TEST_F(ControlControllerTest, FirstFailingWriteEndsTheWalkWithOneError)
{
    // The third exchange is CMOD's.
    bench.board().inject_fault(UsbStep::bulk_out, UsbFault::error, 2);
    QSignalSpy errors(&controller, &Control::io_error);
    RegistersConfig config{};
    controller.write_configuration(&config);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), "device_io_failed");
    EXPECT_EQ(bench.written_words(), (std::vector<Word>{{REF, 0}, {CINT, 0}, {CMOD, 0}}));
    EXPECT_EQ(bench.board().violations(), std::vector<std::string>{});
}

TEST(ControlControllerMap, FieldMissingFromTheMapWritesNothing)
{
    SimulatedStand bench([](boost::property_tree::ptree& config) {
        auto& fields = config.get_child("stand.Registers.ctr2.fields");
        fields.erase(std::prev(fields.end())); // CNT
    });
    Control controller;
    QSignalSpy errors(&controller, &Control::io_error);
    RegistersConfig config{};
    controller.write_configuration(&config);
    ASSERT_EQ(errors.count(), 1);
    const QString text = errors[0][0].toString();
    EXPECT_TRUE(text.contains("CNT") && text.contains("ctr2")) << text.toStdString();
    EXPECT_TRUE(bench.written_words().empty());
}

// Readings come back to back; the GUI gets only the newest, one at a time.
TEST_F(ControlControllerTest, PollingAtZeroMsKeepsOneReadingWaiting)
{
    QSignalSpy readings(&controller, &Control::out_updated);
    EXPECT_FALSE(controller.is_running());
    controller.start_out_request(0);
    EXPECT_TRUE(controller.is_running());
    // Many readings without the GUI looking at its queue.
    ASSERT_TRUE(wait_until([&] { return out_queries() >= 200; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(readings.count(), 1);
    controller.stop_out_request();
    EXPECT_FALSE(controller.is_running());
    QCoreApplication::processEvents();
    EXPECT_LE(readings.count(), 2);
    EXPECT_EQ(readings.last()[0].toBool(), bench.lab().chip().out());
    EXPECT_EQ(bench.board().violations(), std::vector<std::string>{});
}

TEST_F(ControlControllerTest, PollingFollowsTheChip)
{
    QSignalSpy readings(&controller, &Control::out_updated);
    controller.start_out_request(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readings.count() > 0; }, 5000));
    EXPECT_FALSE(readings.last()[0].toBool());
    // An integer plan in range from 100 MHz with the prescaler the limits leave free, OUT
    // showing LOCK, the chip out of power-down.
    SimulatedStand::feed_reference(100);
    RegistersConfig config{};
    config.r = 1;
    config.cint = 30;
    config.ctr1.pre = 3;
    config.ctr1.osel = 3;
    controller.write_configuration(&config);
    ASSERT_EQ(SimulatedStand::stand().board.set_pwdn(false), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readings.last()[0].toBool(); }, 5000));
    controller.stop_out_request();
}

// A board that is gone answers nothing; the run says so once and then stops asking.
TEST_F(ControlControllerTest, FailingBoardIsReportedOncePerRun)
{
    // The failure is emitted on the polling thread, where a QSignalSpy would record it while
    // this thread reads it: the test takes it queued to its own thread, as the panel does.
    QStringList errors;
    QObject receiver;
    QObject::connect(&controller, &Control::io_error, &receiver,
                     [&errors](const QString& text) { errors.append(text); });
    bench.board().inject_fault(UsbStep::bulk_out, UsbFault::disconnect);
    controller.start_out_request(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.count() > 0; }, 5000));
    const std::size_t journal_at_failure = bench.board().journal().size();
    QTest::qWait(100); // the job keeps cycling; it must ask nothing more
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0], "device_io_failed");
    EXPECT_EQ(bench.board().journal().size(), journal_at_failure);
    controller.stop_out_request();

    // A new run may report again.
    controller.start_out_request(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.count() == 2; }, 5000));
    controller.stop_out_request();
}

TEST_F(ControlControllerTest, DestroyingAPollingControllerStopsItsThread)
{
    auto polling = std::make_unique<Control>();
    polling->start_out_request(0);
    ASSERT_TRUE(wait_until([&] { return out_queries() >= 10; }));
    polling.reset();
    const std::size_t after = out_queries();
    QCoreApplication::processEvents(); // a reading queued for the deleted controller is dropped
    EXPECT_EQ(out_queries(), after);
}

} // namespace
