#include "support/CollectingMessager.hpp"

#include <chip_tools/basic/Composite.hpp>
#include <chip_tools/basic/ScopedGlobalMessager.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using chip_tools::Composite;
using namespace chip_tools::errcode;
using boost::property_tree::ptree;

namespace {

// Records the order of initialization and what each agent read from its element.
class Agent : public Composite {
public:
    Agent(const std::string& name, std::vector<std::string>* journal = nullptr)
        : Composite(name), journal_(journal)
    {
    }

    using Composite::comment;
    using Composite::error;
    using Composite::fatal_error;
    using Composite::message;
    using Composite::message_fine;
    using Composite::message_medium;
    using Composite::register_top;
    using Composite::warning;

    errcode_t init_result = success;
    std::string setting;

private:
    errcode_t raw_initialize(const ptree& node) override
    {
        if (journal_)
            journal_->push_back(get_full_name());
        setting = node.get("<xmlattr>.setting", "");
        return init_result;
    }

    std::vector<std::string>* journal_;
};

ptree parse(const std::string& xml)
{
    std::istringstream stream(xml);
    ptree tree;
    boost::property_tree::read_xml(stream, tree);
    return tree;
}

std::vector<std::string> names_below(const Composite* agent)
{
    std::vector<std::string> names;
    for (const Composite* child : agent)
        names.push_back(child->get_name());
    return names;
}

// The agent tree the bench builds.
struct BenchTree : ::testing::Test {
    std::vector<std::string> journal;
    Agent stand{"stand", &journal};
    Agent board{"EvalBoard", &journal};
    Agent fx2{"fx2", &journal};
    Agent generator{"AgilentGenerator", &journal};
    Agent multimeter{"KeithleyMultimeter", &journal};

    BenchTree()
    {
        board.add_instance(fx2);
        stand.add_instance(board);
        stand.add_instance(generator);
        stand.add_instance(multimeter);
    }
};

} // namespace

TEST_F(BenchTree, FullNamesFollowTheNestingAndCountsAddUp)
{
    EXPECT_EQ(stand.get_full_name(), "stand");
    EXPECT_EQ(board.get_full_name(), "stand.EvalBoard");
    EXPECT_EQ(fx2.get_full_name(), "stand.EvalBoard.fx2");
    EXPECT_EQ(multimeter.get_full_name(), "stand.KeithleyMultimeter");
    EXPECT_EQ(fx2.get_name(), "fx2");
    EXPECT_EQ(stand.direct_instances_num(), 3u);
    EXPECT_EQ(stand.all_instances_num(), 4u);
    EXPECT_EQ(stand.total_num_of_agents(), 5u);
    EXPECT_FALSE(stand.is_top_exists());
    EXPECT_TRUE(fx2.is_top_exists());
    const Composite* root = &stand;
    EXPECT_EQ(names_below(root),
              (std::vector<std::string>{"EvalBoard", "AgilentGenerator", "KeithleyMultimeter"}));
}

TEST_F(BenchTree, AddingMovesAnAgentWithItsSubtree)
{
    generator.add_instance(board);
    EXPECT_EQ(stand.direct_instances_num(), 2u);
    EXPECT_EQ(board.get_full_name(), "stand.AgilentGenerator.EvalBoard");
    EXPECT_EQ(fx2.get_full_name(), "stand.AgilentGenerator.EvalBoard.fx2");
    EXPECT_EQ(stand.all_instances_num(), 4u);
}

TEST_F(BenchTree, AddingItselfTheSameChildTwiceOrAnAncestorChangesNothing)
{
    stand.add_instance(stand);
    stand.add_instance(board);
    fx2.add_instance(stand);
    board.add_instance(board);
    EXPECT_EQ(stand.direct_instances_num(), 3u);
    EXPECT_EQ(stand.all_instances_num(), 4u);
    EXPECT_FALSE(stand.is_top_exists());
    EXPECT_EQ(fx2.direct_instances_num(), 0u);
    EXPECT_EQ(fx2.get_full_name(), "stand.EvalBoard.fx2");
}

TEST_F(BenchTree, RemovingDetachesAndRenamesTheSubtree)
{
    stand.remove_instance(board);
    EXPECT_EQ(stand.direct_instances_num(), 2u);
    EXPECT_FALSE(board.is_top_exists());
    EXPECT_EQ(fx2.get_full_name(), "EvalBoard.fx2");

    Agent stranger("stranger");
    stand.remove_instance(stranger);
    EXPECT_EQ(stand.direct_instances_num(), 2u);

    generator.remove_top();
    EXPECT_EQ(stand.direct_instances_num(), 1u);
    EXPECT_EQ(generator.get_full_name(), "AgilentGenerator");

    stand.remove_instances();
    EXPECT_EQ(stand.direct_instances_num(), 0u);
    EXPECT_EQ(multimeter.get_full_name(), "KeithleyMultimeter");
}

TEST_F(BenchTree, RegisterTopLinksUpwardOnly)
{
    Agent other("other");
    fx2.register_top(other);
    EXPECT_EQ(fx2.get_full_name(), "other.fx2");
    EXPECT_EQ(board.direct_instances_num(), 0u);
    EXPECT_EQ(other.direct_instances_num(), 0u);
    fx2.register_top(fx2);
    EXPECT_FALSE(fx2.is_top_exists());
    EXPECT_EQ(fx2.get_full_name(), "fx2");
}

TEST_F(BenchTree, DestroyingAParentLeavesItsChildrenAsRoots)
{
    auto parent = std::make_unique<Agent>("parent");
    Agent child("child");
    Agent grandchild("grandchild");
    parent->add_instance(child);
    child.add_instance(grandchild);
    stand.add_instance(*parent);
    parent.reset();
    EXPECT_FALSE(child.is_top_exists());
    EXPECT_EQ(grandchild.get_full_name(), "child.grandchild");
    EXPECT_EQ(stand.direct_instances_num(), 3u);
}

TEST_F(BenchTree, InitializeVisitsChildrenFirstEachWithItsOwnElement)
{
    const ptree config = parse(R"(
        <stand setting="s">
          <EvalBoard setting="b"><fx2 setting="f"/></EvalBoard>
          <AgilentGenerator setting="g"/>
          <KeithleyMultimeter setting="k"/>
        </stand>)");
    EXPECT_EQ(stand.initialize(config), success);
    EXPECT_EQ(journal, (std::vector<std::string>{"stand.EvalBoard.fx2", "stand.EvalBoard",
                                                 "stand.AgilentGenerator",
                                                 "stand.KeithleyMultimeter", "stand"}));
    EXPECT_EQ(fx2.setting, "f");
    EXPECT_EQ(board.setting, "b");
    EXPECT_EQ(stand.setting, "s");
}

TEST_F(BenchTree, InitializeWithoutTheAgentsElementTouchesNothing)
{
    EXPECT_EQ(stand.initialize(parse("<bench><EvalBoard/></bench>")), wrong_file_format);
    EXPECT_TRUE(journal.empty());
}

TEST_F(BenchTree, FailingChildStopsTheWalkAndLogsItsCode)
{
    CollectingMessager log;
    generator.set_personal_messager(log);
    generator.init_result = wrong_checksum;
    const ptree config = parse(R"(
        <stand><EvalBoard><fx2/></EvalBoard><AgilentGenerator/><KeithleyMultimeter/></stand>)");
    EXPECT_EQ(stand.initialize(config), wrong_checksum);
    EXPECT_EQ(journal, (std::vector<std::string>{"stand.EvalBoard.fx2", "stand.EvalBoard",
                                                 "stand.AgilentGenerator"}));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(":FATAL_ERROR:AgilentGenerator:wrong checksum"), std::string::npos)
        << log.lines[0];
}

TEST_F(BenchTree, MissingChildElementFailsBeforeTheParent)
{
    EXPECT_EQ(stand.initialize(parse("<stand><EvalBoard/></stand>")), wrong_file_format);
    EXPECT_TRUE(journal.empty());
}

TEST(Composite, DottedNameIsAPathOfElements)
{
    std::vector<std::string> journal;
    Agent agent("a.b", &journal);
    EXPECT_EQ(agent.initialize(parse(R"(<a><b setting="inner"/></a>)")), success);
    EXPECT_EQ(agent.setting, "inner");
    EXPECT_EQ(journal.size(), 1u);
}

TEST(Composite, PersonalLogTakesPrecedenceAndLinesCarryTheOwnName)
{
    CollectingMessager global;
    chip_tools::ScopedGlobalMessager global_guard(global);
    CollectingMessager personal(" ~ ", "%Y");
    Agent parent("parent");
    Agent quiet("quiet");
    Agent loud("loud");
    parent.add_instance(quiet);
    parent.add_instance(loud);
    loud.set_personal_messager(personal);

    EXPECT_TRUE(quiet.is_global_messager_exists());
    EXPECT_FALSE(quiet.is_personal_messager_exists());
    EXPECT_TRUE(loud.is_personal_messager_exists());

    global.lines.clear();
    EXPECT_EQ(quiet.warning("w"), success);
    EXPECT_EQ(loud.error("e"), success);
    EXPECT_EQ(loud.comment("as is"), success);
    ASSERT_EQ(global.lines.size(), 1u);
    EXPECT_NE(global.lines[0].find(":WARNING:quiet:w"), std::string::npos) << global.lines[0];
    ASSERT_EQ(personal.lines.size(), 2u);
    EXPECT_NE(personal.lines[0].find(" ~ ERROR ~ loud ~ e"), std::string::npos)
        << personal.lines[0];
    EXPECT_EQ(personal.lines[1], "as is");
}

TEST(Composite, GatedMessagesFollowTheAgentsOwnDebugLevel)
{
    CollectingMessager log;
    Agent parent("parent");
    Agent agent("agent");
    parent.add_instance(agent);
    agent.set_personal_messager(log);
    EXPECT_EQ(agent.get_debug_level(), Composite::DEBUG_FINE);

    struct Case {
        Composite::DebugLevel level;
        errcode_t medium;
        errcode_t fine;
    };
    const Case cases[] = {
        {Composite::DEBUG_NO, debug_level_not_enough, debug_level_not_enough},
        {Composite::DEBUG_MEDIUM, success, debug_level_not_enough},
        {Composite::DEBUG_FINE, success, success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        agent.set_debug_level(c.level);
        log.lines.clear();
        EXPECT_EQ(agent.message_medium("m"), c.medium);
        EXPECT_EQ(agent.message_fine("f"), c.fine);
        EXPECT_EQ(log.lines.size(), (c.medium == success) + (c.fine == success));
    }
    EXPECT_EQ(parent.get_debug_level(), Composite::DEBUG_FINE);
}

TEST(Composite, WithoutAnyLogEveryLogCallReportsIt)
{
    chip_tools::ScopedGlobalMessager no_global_log;
    Agent agent("alone");
    EXPECT_FALSE(agent.is_global_messager_exists());
    EXPECT_EQ(agent.message("m"), messager_not_available);
    EXPECT_EQ(agent.comment("c"), messager_not_available);
    EXPECT_EQ(agent.fatal_error("f"), messager_not_available);
    EXPECT_EQ(agent.message_fine("f"), messager_not_available);
}
