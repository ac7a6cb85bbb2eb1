#include "support/CollectingMessager.hpp"
#include "support/ConnectedInstrument.hpp"
#include "support/InstrumentConfig.hpp"
#include "support/LoopbackListener.hpp"
#include "support/ScriptedInstrument.hpp"
#include "support/WaitUntil.hpp"

#include <chip_tools/basic/ThreadProblem.hpp>
#include <chip_tools/measurements/KeithleyMultimeter2701.hpp>
#include <chip_tools/measurements/KeysightGenerator5181B.hpp>
#include <chip_tools/measurements/ScpiLink.hpp>
#include <chip_tools/measurements/ShortestDecimal.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using chip_tools::measurements::ScpiLink;
using korvan::sim::ServerFault;
using namespace chip_tools::errcode;
using namespace std::string_literals;
using Generator = chip_tools::measurements::KeysightGenerator5181B<ScpiLink>;
using Multimeter = chip_tools::measurements::KeithleyMultimeter2701<ScpiLink>;

namespace {

// The peer's commands once it has taken count of them.
std::vector<std::string> commands_of(const ScriptedInstrument& peer, std::size_t count)
{
    wait_until([&] { return peer.commands().size() >= count; });
    return peer.commands();
}

using GeneratorLink = Connected<Generator>;
using MultimeterLink = Connected<Multimeter>;

// A meter on loopback that does only what the test tells it, step by step, so a reply can
// arrive after its query gave up.
class SteppedMeter {
public:
    ~SteppedMeter()
    {
        if (connection_ >= 0)
            ::close(connection_);
    }

    std::uint16_t port() const { return listener_.port(); }
    // The client's connect has completed by now; its connection waits in the queue. A
    // connection accepted before is closed.
    void accept()
    {
        if (connection_ >= 0)
            ::close(connection_);
        connection_ = listener_.accept();
    }

    // One command, up to and with its line feed; the zero byte after it is dropped.
    std::string command()
    {
        std::string text;
        char byte = 0;
        while (::recv(connection_, &byte, 1, 0) == 1 && byte != '\0')
            text += byte;
        return text;
    }

    // Sends text and waits until the client's side has acknowledged it: the bytes are then
    // in its receive queue, whatever the scheduler does.
    void send_delivered(const std::string& text)
    {
        ASSERT_EQ(::send(connection_, text.data(), text.size(), 0),
                  static_cast<ssize_t>(text.size()));
        ASSERT_TRUE(wait_until([this] {
            tcp_info info{};
            socklen_t length = sizeof info;
            ::getsockopt(connection_, IPPROTO_TCP, TCP_INFO, &info, &length);
            return info.tcpi_unacked == 0;
        }));
    }

private:
    LoopbackListener listener_{1};
    int connection_ = -1;
};

} // namespace

TEST_F(GeneratorLink, CommandTextsAndNumberFormat)
{
    connect();
    struct Case {
        std::function<errcode_t(Generator&)> call;
        const char* text;
    };
    const Case cases[] = {
        {[](Generator& g) { return g.power(true); }, ":OUTP ON"},
        {[](Generator& g) { return g.power(false); }, ":OUTP OFF"},
        {[](Generator& g) { return g.set_frequency(100, Generator::MHz); }, ":FREQ 100 MHz"},
        {[](Generator& g) { return g.set_frequency(2.5, Generator::GHz); }, ":FREQ 2.5 GHz"},
        {[](Generator& g) { return g.set_frequency(1234.5678, Generator::MHz); },
         ":FREQ 1234.5678 MHz"}, // six digits, 1234.57, was another frequency
        {[](Generator& g) { return g.set_frequency(3012345678, Generator::Hz); },
         ":FREQ 3012345678 Hz"}, // six digits, 3.01235e+09, was 4.3 kHz off
        {[](Generator& g) { return g.set_frequency(100.000001, Generator::MHz); },
         ":FREQ 100.000001 MHz"},
        {[](Generator& g) { return g.set_frequency(999999, Generator::Hz); }, ":FREQ 999999 Hz"},
        {[](Generator& g) { return g.set_frequency(1000000, Generator::Hz); }, ":FREQ 1e+06 Hz"},
        {[](Generator& g) { return g.set_frequency(10, Generator::KHz); }, ":FREQ 10 KHz"},
        {[](Generator& g) { return g.set_level(-10, Generator::dBm); }, ":POW:AMPL -10 dBm"},
        {[](Generator& g) { return g.set_level(0, Generator::dBm); }, ":POW:AMPL 0 dBm"},
        {[](Generator& g) { return g.set_level(0.00001, Generator::mV); }, ":POW:AMPL 1e-05 mV"},
        {[](Generator& g) { return g.set_level(-12.3456789, Generator::dBm); },
         ":POW:AMPL -12.3456789 dBm"},
    };
    std::string wire;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.call(instrument), success);
        wire += c.text + "\n\0"s;
    }
    const std::vector<std::string> commands = commands_of(peer, std::size(cases));
    ASSERT_EQ(commands.size(), std::size(cases));
    for (std::size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(commands[i], cases[i].text);
    EXPECT_EQ(peer.received_bytes(), wire);
}

// A value that is no frequency or level is refused before anything goes out: the generator
// would take "-nan" as whatever it makes of it.
TEST_F(GeneratorLink, ValuesThatAreNoSettingAreRefused)
{
    connect();
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double INF = std::numeric_limits<double>::infinity();
    const std::string infinite = "not a finite number";
    const std::string negative = "a frequency below zero";
    const std::string beyond = "beyond the generator's range of -144 to 30 dBm";
    struct Case {
        std::function<errcode_t(Generator&)> call;
        const char* command;
        const std::string& why;
    };
    const Case cases[] = {
        {[](Generator& g) { return g.set_frequency(NaN, Generator::MHz); }, ":FREQ nan MHz",
         infinite},
        {[](Generator& g) { return g.set_frequency(-NaN, Generator::MHz); }, ":FREQ -nan MHz",
         infinite},
        {[](Generator& g) { return g.set_frequency(INF, Generator::GHz); }, ":FREQ inf GHz",
         infinite},
        {[](Generator& g) { return g.set_frequency(-INF, Generator::Hz); }, ":FREQ -inf Hz",
         infinite},
        {[](Generator& g) { return g.set_frequency(-1, Generator::MHz); }, ":FREQ -1 MHz",
         negative},
        {[](Generator& g) { return g.set_frequency(-1e-300, Generator::KHz); }, ":FREQ -1e-300 KHz",
         negative},
        {[](Generator& g) { return g.set_level(NaN, Generator::dBm); }, ":POW:AMPL nan dBm",
         infinite},
        {[](Generator& g) { return g.set_level(INF, Generator::mV); }, ":POW:AMPL inf mV",
         infinite},
        {[](Generator& g) { return g.set_level(-INF, Generator::dBm); }, ":POW:AMPL -inf dBm",
         infinite},
        {[](Generator& g) { return g.set_level(30.5, Generator::dBm); }, ":POW:AMPL 30.5 dBm",
         beyond},
        {[](Generator& g) { return g.set_level(-145, Generator::dBm); }, ":POW:AMPL -145 dBm",
         beyond},
    };
    instrument.set_personal_messager(log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        chip_tools::thread_problem::clear();
        EXPECT_EQ(c.call(instrument), incorrect_data_value);
        const std::string refusal =
            "generator refused " + std::string(c.command) + ": " + c.why + "; nothing was sent";
        EXPECT_EQ(chip_tools::thread_problem::last(), refusal);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back(), "T:ERROR:instrument:" + refusal);
    }
    // The last command alone reaches the peer: none of the refused ones went before it.
    ASSERT_EQ(instrument.set_frequency(0, Generator::MHz), success);
    EXPECT_EQ(commands_of(peer, 1), std::vector<std::string>{":FREQ 0 MHz"});
    EXPECT_EQ(peer.received_bytes(), ":FREQ 0 MHz\n\0"s);
}

TEST(ShortestDecimal, KeepsSixDigitTextsAndGivesLongerValuesEveryDigit)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {100, "100"},
        {0, "0"},
        {-10, "-10"},
        {122.88, "122.88"},
        {999999, "999999"},
        {1e6, "1e+06"},
        {1e-5, "1e-05"},
        {0.0001, "0.0001"},
        {3012345678, "3012345678"},
        {1234.5678, "1234.5678"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {1.5e-7, "1.5e-07"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chip_tools::measurements::shortest_decimal(c.value), c.text) << c.value;
}

// A sweep in fine steps sets exactly the frequencies it asks for.
TEST(ShortestDecimal, ReadsBackAsTheSameValue)
{
    std::vector<double> values = {3012345678,   1234.5678, 2.0 / 3, -1e-310,   6.02214076e23,
                                  299792458.25, 1e22,      1e-4,    9.999995e5};
    for (int step = 0; step <= 2000; ++step) {
        values.push_back(100 + step * 0.000001); // MHz, 1 Hz apart
        values.push_back(2.4e9 + step * 1234.5); // Hz
    }
    for (const double value : values) {
        const std::string text = chip_tools::measurements::shortest_decimal(value);
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

TEST(Generator, UnconnectedFailsAndUnusedSendsNothing)
{
    ScriptedInstrument peer;
    Generator used("gen");
    ASSERT_EQ(used.initialize(instrument_config("gen", peer.port())), success);
    EXPECT_EQ(used.power(true), device_io_failed);

    Generator unused("gen");
    auto config = instrument_config("gen", peer.port());
    config.put("gen.<xmlattr>.IsUsed", 0);
    ASSERT_EQ(unused.initialize(config), success);
    EXPECT_EQ(unused.connect(), success);
    EXPECT_EQ(unused.power(true), success);
    EXPECT_EQ(peer.connections(), 0);
    EXPECT_TRUE(peer.received_bytes().empty());
}

TEST_F(MultimeterLink, EachMeasurementAsksItsQuestion)
{
    peer.reply("MEAS:FREQ?", "3.0E+09HZ\n");
    peer.reply("MEAS:CURR:DC?", "1.2E-02ADC\n");
    peer.reply("MEAS:VOLT:DC?", "3.3E+00VDC\n");
    connect();
    double frequency = 0;
    double current = 0;
    double voltage = 0;
    EXPECT_EQ(instrument.get_frequency(frequency), success);
    EXPECT_EQ(instrument.get_current(current), success);
    EXPECT_EQ(instrument.get_voltage(voltage), success);
    EXPECT_DOUBLE_EQ(frequency, 3e9);
    EXPECT_DOUBLE_EQ(current, 1.2e-2);
    EXPECT_DOUBLE_EQ(voltage, 3.3);
    EXPECT_EQ(peer.received_bytes(), "MEAS:FREQ?\n\0MEAS:CURR:DC?\n\0MEAS:VOLT:DC?\n\0"s);
}

TEST_F(MultimeterLink, ReplyInPiecesIsReadWhole)
{
    peer.reply("MEAS:CURR:DC?", "+1.23456789E-03ADC, +11.664SECS, +236RDNG, 000, 0000LIMITS\n");
    peer.set_fault(ServerFault::pieces);
    peer.set_piece_pause_ms(30);
    connect();
    double value = 0;
    EXPECT_EQ(instrument.get_current(value), success);
    EXPECT_DOUBLE_EQ(value, 1.23456789e-3);
}

TEST_F(MultimeterLink, ReplyLongerThanOneChunkIsReadWhole)
{
    peer.reply("MEAS:CURR:DC?", "+2.5E-03ADC\n");
    peer.set_fault(ServerFault::oversized);
    connect();
    double value = 0;
    EXPECT_EQ(instrument.get_current(value), success);
    EXPECT_DOUBLE_EQ(value, 2.5e-3);
}

TEST_F(MultimeterLink, SilentOrVanishingMeterLeavesTheValue)
{
    peer.reply("MEAS:CURR:DC?", "+2.5E-03ADC\n");
    for (const ServerFault fault : {ServerFault::silent, ServerFault::close_mid_reply}) {
        SCOPED_TRACE(static_cast<int>(fault));
        peer.set_fault(fault);
        instrument.disconnect();
        connect(200);
        double value = 7;
        EXPECT_EQ(instrument.get_current(value), device_io_failed);
        EXPECT_EQ(value, 7);
    }
}

TEST_F(MultimeterLink, ResetSendsTheStandardResetAndReadsNothing)
{
    connect();
    EXPECT_EQ(instrument.reset(), success);
    EXPECT_EQ(commands_of(peer, 1), std::vector<std::string>{"*RST"});
    EXPECT_EQ(peer.received_bytes(), "*RST\n\0"s);
}

TEST(Multimeter, UnusedMeterAnswersSuccessAndKeepsTheValue)
{
    ScriptedInstrument peer;
    Multimeter meter("meter");
    auto config = instrument_config("meter", peer.port());
    config.put("meter.<xmlattr>.IsUsed", 0);
    ASSERT_EQ(meter.initialize(config), success);
    ASSERT_EQ(meter.connect(), success);
    double value = 7;
    EXPECT_EQ(meter.get_frequency(value), success);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(peer.connections(), 0);
}

// Two threads share one meter, as the script console and the window may: each must get the
// answer to its own question.
TEST_F(MultimeterLink, ConcurrentQueriesGetTheirOwnAnswers)
{
    peer.reply("MEAS:CURR:DC?", "+1.0E-03ADC\n");
    peer.reply("MEAS:VOLT:DC?", "+3.3E+00VDC\n");
    peer.set_fault(ServerFault::pieces); // slow replies widen any window for a mix-up
    peer.set_piece_pause_ms(1);
    connect();
    std::atomic<int> wrong{0};
    const auto ask = [&](auto measure, double expected) {
        for (int i = 0; i < 40; ++i) {
            double value = 0;
            if ((instrument.*measure)(value) != success || value != expected)
                ++wrong;
        }
    };
    std::thread current(ask, &Multimeter::get_current, 1.0e-3);
    std::thread voltage(ask, &Multimeter::get_voltage, 3.3);
    current.join();
    voltage.join();
    EXPECT_EQ(wrong, 0);
}

// A reply that comes after its query timed out answers nothing: it dies with the connection,
// and the next query goes out on a fresh one and gets its own answer.
TEST(Multimeter, LateReplyIsDiscardedNotTakenForTheNextAnswer)
{
    SteppedMeter peer;
    Multimeter meter("meter");
    ASSERT_EQ(meter.initialize(instrument_config("meter", peer.port(), 200)), success);
    ASSERT_EQ(meter.connect(), success);
    peer.accept();

    double value = 7;
    EXPECT_EQ(meter.get_voltage(value), device_io_failed);
    EXPECT_EQ(peer.command(), "MEAS:VOLT:DC?\n");
    peer.send_delivered("+1.5E+00VDC\n");

    std::thread answer([&] {
        peer.accept();
        EXPECT_EQ(peer.command(), "MEAS:CURR:DC?\n");
        peer.send_delivered("+2.5E-03ADC\n");
    });
    EXPECT_EQ(meter.get_current(value), success);
    answer.join();
    EXPECT_DOUBLE_EQ(value, 2.5e-3);
    meter.disconnect();
}
