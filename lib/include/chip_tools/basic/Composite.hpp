#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>
#include <chip_tools/basic/Messager.hpp>

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace chip_tools {

// An agent with a name in a tree of agents. The tree gives each agent its dotted full name,
// configures a subtree from one property tree whose nesting mirrors the agents', and routes
// log lines to a message log with the agent's name in front. The tree links agents; it never
// owns them.
class Composite {
public:
    enum DebugLevel { DEBUG_NO = 0, DEBUG_MEDIUM = 1, DEBUG_FINE = 2 };

    using ContainerType = std::vector<Composite*>;
    using ContainerIterator = ContainerType::iterator;
    using ContainerConstIterator = ContainerType::const_iterator;

    explicit Composite(const std::string& name);
    // Leaves the parent and turns every direct instance into a root.
    virtual ~Composite();

    Composite(const Composite&) = delete;
    Composite& operator=(const Composite&) = delete;

    // Moves child under this agent. Adding an agent already held here, the agent itself or
    // one of its ancestors (which would close a cycle) changes nothing.
    void add_instance(Composite& child);
    void remove_instance(const Composite& agent);
    void remove_instances();
    void remove_top();

    void set_debug_level(DebugLevel level);
    DebugLevel get_debug_level() const;
    std::string get_name() const;
    std::string get_full_name() const;

    // The log of every agent without one of its own, until it is destroyed or replaced; see
    // ScopedGlobalMessager for a log global for a scope.
    static void set_global_messager(Messager& messager);
    void set_personal_messager(Messager& messager);

    std::size_t direct_instances_num() const;
    std::size_t all_instances_num() const;
    std::size_t total_num_of_agents() const;
    bool is_top_exists() const;
    bool is_global_messager_exists() const;
    bool is_personal_messager_exists() const;

    // Finds this agent's element (path name_) inside node, initializes the direct instances
    // with it in order, then this agent; the first failure ends the walk.
    errcode::errcode_t initialize(const boost::property_tree::ptree& node);
    // Why the last initialize of this agent or of one below refused the configuration, naming
    // the agent, the element and the value; empty when none said why.
    std::string configuration_problem() const;

    ContainerIterator begin();
    ContainerIterator end();
    ContainerConstIterator begin() const;
    ContainerConstIterator end() const;

protected:
    errcode::errcode_t comment(const std::string& text);
    errcode::errcode_t message(const std::string& text);
    errcode::errcode_t message_medium(const std::string& text);
    errcode::errcode_t message_fine(const std::string& text);
    errcode::errcode_t warning(const std::string& text);
    errcode::errcode_t error(const std::string& text);
    errcode::errcode_t fatal_error(const std::string& text);
    // What went on the wire, for a log at the debug verbosity.
    errcode::errcode_t debug(const std::string& text);
    // Whether the log in reach writes debug lines: a debug line costs its text only then.
    bool debugging();
    // Refuses the configuration for the reason why: logs it as an error and keeps it for
    // configuration_problem(). Returns code.
    errcode::errcode_t refuse_configuration(const std::string& why,
                                            errcode::errcode_t code = errcode::wrong_file_format);

    // Records top as the parent without entering this agent into top's list.
    void register_top(Composite& top);
    void rename();

private:
    virtual errcode::errcode_t raw_initialize(const boost::property_tree::ptree& node) = 0;

    bool holds(const Composite& agent) const;
    bool is_ancestor_of(const Composite& agent) const;
    // Removes every occurrence of agent from the list, detaching it once per occurrence.
    void detach(const Composite& agent);
    errcode::errcode_t log_with_name(errcode::errcode_t (Messager::*level)(const std::string&),
                                     const std::string& text);

    std::string name_;
    std::string full_name_;
    std::string configuration_problem_;
    Composite* top_agent_ = nullptr;
    ContainerType instances_;
    DebugLevel debug_level_ = DEBUG_FINE;
    Messager* personal_messager_ = nullptr;
};

// Let a range loop over a pointer to an agent visit its direct instances.
Composite::ContainerIterator begin(Composite* const& agent);
Composite::ContainerIterator end(Composite* const& agent);
Composite::ContainerConstIterator begin(const Composite* const& agent);
Composite::ContainerConstIterator end(const Composite* const& agent);

} // namespace chip_tools
