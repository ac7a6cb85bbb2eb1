/*
 * Runs the device lifecycle (initialize, connect, disconnect and reset) over a small tree of fake
 * devices and checks which hooks ran, in which order, and what was logged. The fakes append
 * "name.hook" to one shared journal and return success unless a test has stored another code for
 * that hook. The fixture builds the tree and gives its devices one log. Most tests configure the
 * tree first, which empties the journal, so that its later lines come from the calls under test.
 */
#include "support/CollectingMessager.hpp"

#include <chip_tools/basic/Device.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using chip_tools::Composite;
using chip_tools::Device;
using namespace chip_tools::errcode;
using boost::property_tree::ptree;

namespace {

// A device whose hooks report to a shared journal and answer with chosen codes.
class FakeDevice : public Device {
public:
    FakeDevice(const std::string& name, std::vector<std::string>& journal)
        : Device(name), journal_(journal)
    {
    }

    // Keyed by the hook's word, such as "connect". A missing key means success, and an entry stays
    // in force until the test changes it.
    std::map<std::string, errcode_t> results;

private:
    // The call is recorded before its code is looked up, so a failing hook still leaves its line.
    // The tests rely on this to show where a walk stopped.
    errcode_t hook(const std::string& what)
    {
        journal_.push_back(get_name() + "." + what);
        return results.count(what) ? results.at(what) : success;
    }
    errcode_t raw_connect() override { return hook("connect"); }
    errcode_t raw_disconnect() override { return hook("disconnect"); }
    errcode_t raw_reset() override { return hook("reset"); }
    errcode_t device_initialize(const ptree&) override { return hook("initialize"); }

    // Held by reference, so the journal has to outlive the device.
    std::vector<std::string>& journal_;
};

// An agent of the tree that is not a device: the lifecycle walks past it.
class PlainAgent : public Composite {
public:
    using Composite::Composite;

private:
    errcode_t raw_initialize(const ptree&) override { return success; }
};

// A missing or malformed file makes read_xml throw, which fails the test before any device is
// touched.
ptree read_fixture(const std::string& name)
{
    ptree tree;
    boost::property_tree::read_xml(std::string(KORVAN_TEST_FIXTURES) + "/devices/" + name, tree);
    return tree;
}

ptree parse(const std::string& xml)
{
    // The stream is needed because read_xml takes a plain string as a file name.
    std::istringstream stream(xml);
    ptree tree;
    boost::property_tree::read_xml(stream, tree);
    return tree;
}

// The journal and the log are declared before the devices that use them, so they are built first
// and destroyed last.
struct DeviceTree : ::testing::Test {
    std::vector<std::string> journal;
    // A fixed stamp keeps the lines comparable.
    CollectingMessager log{":", "T"};
    FakeDevice stand{"stand", journal};
    FakeDevice board{"EvalBoard", journal};
    FakeDevice fx2{"fx2", journal};
    FakeDevice generator{"AgilentGenerator", journal};
    FakeDevice multimeter{"KeithleyMultimeter", journal};

    DeviceTree()
    {
        // The order of adding is the order in which siblings are visited, and the expected
        // journals below depend on it.
        board.add_instance(fx2);
        stand.add_instance(board);
        stand.add_instance(generator);
        stand.add_instance(multimeter);
        for (FakeDevice* device : {&stand, &board, &fx2, &generator, &multimeter})
            device->set_personal_messager(log);
    }

    void configure(const ptree& config)
    {
        // A failed ASSERT leaves only this helper: the journal then keeps its initialize lines and
        // the calling test goes on.
        ASSERT_EQ(stand.initialize(config), success);
        journal.clear();
    }

    // The log lines without their stamps.
    std::vector<std::string> logged() const
    {
        std::vector<std::string> texts;
        // Cuts the two characters of "T:", so "T:MESSAGE:fx2:..." becomes "MESSAGE:fx2:...".
        for (const std::string& line : log.lines)
            texts.push_back(line.substr(std::string("T:").size()));
        return texts;
    }
};

using Lines = std::vector<std::string>;

} // namespace

TEST_F(DeviceTree, ConfigurationReadsUsedAndInfoBeforeTheDevicesOwnSettings)
{
    EXPECT_EQ(stand.initialize(read_fixture("bench.xml")), success);
    // Children come before their parent here too. The journal still holds these lines because the
    // test calls initialize itself instead of going through configure.
    EXPECT_EQ(journal,
              (Lines{"fx2.initialize", "EvalBoard.initialize", "AgilentGenerator.initialize",
                     "KeithleyMultimeter.initialize", "stand.initialize"}));
    EXPECT_TRUE(fx2.is_used());
    EXPECT_EQ(fx2.get_info(), "usb controller");
    EXPECT_EQ(stand.get_info(), "test bench");
    EXPECT_EQ(multimeter.get_info(), "stand.KeithleyMultimeter");
}

TEST(Device, IsUsedTakesOnlyABooleanAndDefaultsToUnused)
{
    // Text that is no boolean, such as "yes" or "2", counts as unused and does not make initialize
    // fail.
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {R"(IsUsed="0")", false},
        {R"(IsUsed="1")", true},
        {R"(IsUsed="true")", true},
        {R"(IsUsed="false")", false},
        {R"(IsUsed="yes")", false},
        {R"(IsUsed="2")", false},
    };
    for (const auto& [attribute, used] : cases) {
        SCOPED_TRACE(attribute);
        std::vector<std::string> journal;
        FakeDevice device("dev", journal);
        ASSERT_EQ(device.initialize(parse(std::string("<dev ") + attribute + "/>")), success);
        EXPECT_EQ(device.is_used(), used);
    }
}

TEST_F(DeviceTree, FailingDeviceInitializeIsTheResultAndIsLogged)
{
    // fx2 lies below the board and is done before it fails. The generator, the multimeter and the
    // stand are not reached, and the stand hands the code up without a log line of its own.
    board.results["initialize"] = wrong_file_format;
    EXPECT_EQ(stand.initialize(read_fixture("bench.xml")), wrong_file_format);
    EXPECT_EQ(journal, (Lines{"fx2.initialize", "EvalBoard.initialize"}));
    EXPECT_EQ(logged(), (Lines{"FATAL_ERROR:EvalBoard:wrong file format"}));
}

TEST_F(DeviceTree, ConnectGoesDepthFirstChildrenBeforeParents)
{
    configure(read_fixture("bench.xml"));
    EXPECT_EQ(stand.connect(), success);
    EXPECT_EQ(journal, (Lines{"fx2.connect", "EvalBoard.connect", "AgilentGenerator.connect",
                              "KeithleyMultimeter.connect", "stand.connect"}));
    // A successful connect is silent, unlike a successful disconnect or reset.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(DeviceTree, FailingChildStopsConnectAndOnlyItLogs)
{
    configure(read_fixture("bench.xml"));
    generator.results["connect"] = couldnt_connect;
    EXPECT_EQ(stand.connect(), couldnt_connect);
    // The walk ends at the generator. The devices already connected are not disconnected again:
    // the journal has no such line.
    EXPECT_EQ(journal, (Lines{"fx2.connect", "EvalBoard.connect", "AgilentGenerator.connect"}));
    EXPECT_EQ(logged(), (Lines{"FATAL_ERROR:AgilentGenerator:Connect failed"}));
}

TEST_F(DeviceTree, UnusedDeviceIsInertWithEverythingBelowIt)
{
    configure(parse(R"(<stand IsUsed="0"><EvalBoard IsUsed="1"><fx2 IsUsed="1"/></EvalBoard>
                       <AgilentGenerator IsUsed="1"/><KeithleyMultimeter IsUsed="1"/></stand>)"));
    // If a hook of the stand ran after all, its failure would show in the result as well as in the
    // journal.
    stand.results = {{"connect", device_io_failed},
                     {"disconnect", device_io_failed},
                     {"reset", device_io_failed}};
    EXPECT_EQ(stand.connect(), success);
    EXPECT_EQ(stand.disconnect(), success);
    EXPECT_EQ(stand.reset(), success);
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(DeviceTree, DisconnectGoesParentsFirstAndLogsEachSuccess)
{
    configure(read_fixture("bench.xml"));
    EXPECT_EQ(stand.disconnect(), success);
    // Each device comes before what lies below it: the board before fx2, and both before the
    // generator.
    EXPECT_EQ(journal, (Lines{"stand.disconnect", "EvalBoard.disconnect", "fx2.disconnect",
                              "AgilentGenerator.disconnect", "KeithleyMultimeter.disconnect"}));
    EXPECT_EQ(logged(), (Lines{"MESSAGE:stand:Disconnected successfully",
                               "MESSAGE:EvalBoard:Disconnected successfully",
                               "MESSAGE:fx2:Disconnected successfully",
                               "MESSAGE:AgilentGenerator:Disconnected successfully",
                               "MESSAGE:KeithleyMultimeter:Disconnected successfully"}));
    EXPECT_FALSE(stand.check_connection());
}

TEST_F(DeviceTree, FailingDisconnectKeepsTheFlagAndLeavesChildrenAlone)
{
    configure(read_fixture("bench.xml"));
    board.results["disconnect"] = device_io_failed;
    EXPECT_EQ(stand.disconnect(), device_io_failed);
    // fx2, below the failing board, and the board's later siblings are not asked to disconnect,
    // while the stand already is disconnected.
    EXPECT_EQ(journal, (Lines{"stand.disconnect", "EvalBoard.disconnect"}));
    EXPECT_TRUE(board.check_connection());
    EXPECT_EQ(logged(), (Lines{"MESSAGE:stand:Disconnected successfully",
                               "FATAL_ERROR:EvalBoard:Disconnect failed"}));
}

TEST_F(DeviceTree, ResetTouchesOnlyTheDeviceAndSetsTheFlagFromItsHook)
{
    configure(read_fixture("bench.xml"));
    EXPECT_FALSE(board.check_connection());
    EXPECT_EQ(board.reset(), success);
    EXPECT_TRUE(board.check_connection());
    // The same device now fails: the flag set by the successful reset is cleared again. fx2 below
    // the board is in neither journal line.
    board.results["reset"] = device_io_failed;
    EXPECT_EQ(board.reset(), device_io_failed);
    EXPECT_FALSE(board.check_connection());
    EXPECT_EQ(journal, (Lines{"EvalBoard.reset", "EvalBoard.reset"}));
    EXPECT_EQ(logged(), (Lines{"MESSAGE:EvalBoard:Reset successfully",
                               "FATAL_ERROR:EvalBoard:Reset failed"}));
}

TEST_F(DeviceTree, ConnectLeavesTheFlagAsItWas)
{
    configure(read_fixture("bench.xml"));
    EXPECT_EQ(fx2.connect(), success);
    EXPECT_FALSE(fx2.check_connection());
}

TEST_F(DeviceTree, AgentsThatAreNotDevicesAreSkipped)
{
    configure(read_fixture("bench.xml"));
    PlainAgent note("note");
    stand.add_instance(note);
    EXPECT_EQ(stand.connect(), success);
    EXPECT_EQ(stand.disconnect(), success);
    // Five devices connect and five disconnect; the plain agent adds nothing and does not stop the
    // walk.
    EXPECT_EQ(journal.size(), 10u);
}
