/*
 * Links named agents into a tree by plain pointers, deleting none of them, and takes them through
 * their configuration. add_instance() and detach() change the parent's instances_ and the child's
 * top_agent_ together, and a changed link is followed by rename(), since a full name is built from
 * the names above it. initialize() goes down the same tree beside the configuration, and a refusal
 * leaves its reason for configuration_problem() to find. Log lines end in write_log(), which picks
 * the agent's own log or the global one.
 */
#include <chip_tools/basic/Composite.hpp>

#include "GlobalMessager.hpp"

#include <algorithm>

namespace chip_tools {

using errcode::errcode_t;

namespace {

// Writes to the agent's own log, else to the global one.
errcode_t write_log(Messager* personal, const GlobalMessager::Write& write)
{
    return personal ? write(*personal) : GlobalMessager::write(write);
}

} // namespace

Composite::Composite(const std::string& name) : name_(name), full_name_(name) {}

Composite::~Composite()
{
    remove_top();
    remove_instances();
}

void Composite::add_instance(Composite& child)
{
    // Besides itself and duplicates, this refuses an ancestor: with A above B, adding A to B would
    // close a ring, and rename() would recurse without end.
    if (&child == this || holds(child) || child.is_ancestor_of(*this))
        return;
    // Leaving the former parent first keeps a child in at most one instances_ list.
    child.remove_top();
    instances_.push_back(&child);
    child.top_agent_ = this;
    child.rename();
}

void Composite::remove_instance(const Composite& agent) { detach(agent); }

void Composite::remove_instances()
{
    // detach() erases from instances_, which would invalidate a running iterator, so the front is
    // taken until none is left.
    while (!instances_.empty())
        detach(*instances_.front());
}

void Composite::remove_top()
{
    if (top_agent_)
        top_agent_->detach(*this);
    // detach() changes nothing when the parent does not list this agent, as after register_top(),
    // so the link is cleared here too.
    top_agent_ = nullptr;
    rename();
}

// Sets the upward link alone: top does not list this agent, so its walks and counts pass it by.
// Given itself, the agent ends up with no parent.
void Composite::register_top(Composite& top)
{
    remove_top();
    if (&top != this)
        top_agent_ = &top;
    rename();
}

void Composite::detach(const Composite& agent)
{
    const auto first = std::remove(instances_.begin(), instances_.end(), &agent);
    const bool found = first != instances_.end();
    instances_.erase(first, instances_.end());
    if (!found)
        return;
    // The list held non-const pointers to agent, so changing it is sound.
    auto& child = const_cast<Composite&>(agent);
    child.top_agent_ = nullptr;
    child.rename();
}

void Composite::rename()
{
    // A parent's name must be up to date before its children read it, hence the walk from the top
    // down: "a" under "top" gives "top.a", and "b" below that gives "top.a.b".
    full_name_ = top_agent_ ? top_agent_->full_name_ + "." + name_ : name_;
    for (Composite* instance : instances_)
        instance->rename();
}

bool Composite::holds(const Composite& agent) const
{
    return std::find(instances_.begin(), instances_.end(), &agent) != instances_.end();
}

bool Composite::is_ancestor_of(const Composite& agent) const
{
    for (const Composite* above = agent.top_agent_; above; above = above->top_agent_)
        if (above == this)
            return true;
    return false;
}

void Composite::set_debug_level(DebugLevel level) { debug_level_ = level; }
Composite::DebugLevel Composite::get_debug_level() const { return debug_level_; }
std::string Composite::get_name() const { return name_; }
std::string Composite::get_full_name() const { return full_name_; }

void Composite::set_global_messager(Messager& messager) { GlobalMessager::set(&messager); }
void Composite::set_personal_messager(Messager& messager) { personal_messager_ = &messager; }

std::size_t Composite::direct_instances_num() const { return instances_.size(); }

std::size_t Composite::all_instances_num() const
{
    // A child adds itself and all below it: two children, one with a child of its own, give (1 +
    // 1) + (1 + 0) = 3.
    std::size_t count = 0;
    for (const Composite* instance : instances_)
        count += 1 + instance->all_instances_num();
    return count;
}

std::size_t Composite::total_num_of_agents() const { return all_instances_num() + 1; }
bool Composite::is_top_exists() const { return top_agent_ != nullptr; }
bool Composite::is_global_messager_exists() const { return GlobalMessager::exists(); }
bool Composite::is_personal_messager_exists() const { return personal_messager_ != nullptr; }

errcode_t Composite::initialize(const boost::property_tree::ptree& node)
{
    configuration_problem_.clear();
    const auto element =
        node.get_child_optional(boost::property_tree::ptree::path_type(name_, '.'));
    if (!element)
        return refuse_configuration("the configuration has no element " + name_);
    // Children come first, and the first failure ends the walk before raw_initialize() of this
    // agent has run.
    for (Composite* instance : instances_)
        if (const errcode_t code = instance->initialize(*element))
            return code;
    const errcode_t code = raw_initialize(*element);
    if (code != errcode::success)
        fatal_error(errcode::err_to_str(code));
    return code;
}

std::string Composite::configuration_problem() const
{
    // The agent's own reason comes before those of its children; the first one found is returned.
    if (!configuration_problem_.empty())
        return configuration_problem_;
    for (const Composite* instance : instances_) {
        std::string problem = instance->configuration_problem();
        if (!problem.empty())
            return problem;
    }
    return {};
}

errcode_t Composite::refuse_configuration(const std::string& why, errcode_t code)
{
    configuration_problem_ = full_name_ + ": " + why;
    error(why);
    return code;
}

Composite::ContainerIterator Composite::begin() { return instances_.begin(); }
Composite::ContainerIterator Composite::end() { return instances_.end(); }
Composite::ContainerConstIterator Composite::begin() const { return instances_.begin(); }
Composite::ContainerConstIterator Composite::end() const { return instances_.end(); }

errcode_t Composite::log_with_name(errcode_t (Messager::*level)(const std::string&),
                                   const std::string& text)
{
    // The separator is asked of the log that takes the line, known only once write_log() has
    // chosen.
    return write_log(personal_messager_, [&](Messager& log) {
        return (log.*level)(name_ + log.get_separator() + text);
    });
}

errcode_t Composite::comment(const std::string& text)
{
    return write_log(personal_messager_, [&](Messager& log) { return log.comment(text); });
}

errcode_t Composite::message(const std::string& text)
{
    return log_with_name(&Messager::message, text);
}
errcode_t Composite::warning(const std::string& text)
{
    return log_with_name(&Messager::warning, text);
}
errcode_t Composite::error(const std::string& text)
{
    return log_with_name(&Messager::error, text);
}

errcode_t Composite::fatal_error(const std::string& text)
{
    return log_with_name(&Messager::fatal_error, text);
}

errcode_t Composite::debug(const std::string& text)
{
    return log_with_name(&Messager::debug, text);
}

bool Composite::debugging()
{
    // Stays false when there is no log at all, as the lambda then never runs.
    bool wanted = false;
    write_log(personal_messager_, [&wanted](Messager& log) {
        wanted = log.get_verbosity() >= Messager::Verbosity::debug;
        return errcode::success;
    });
    return wanted;
}

errcode_t Composite::message_medium(const std::string& text)
{
    return debug_level_ >= DEBUG_MEDIUM ? message(text) : errcode::debug_level_not_enough;
}

errcode_t Composite::message_fine(const std::string& text)
{
    return debug_level_ >= DEBUG_FINE ? message(text) : errcode::debug_level_not_enough;
}

// Found by argument-dependent lookup, these let a range-based for run over a pointer to an agent;
// the pointer must not be null.
Composite::ContainerIterator begin(Composite* const& agent) { return agent->begin(); }
Composite::ContainerIterator end(Composite* const& agent) { return agent->end(); }
Composite::ContainerConstIterator begin(const Composite* const& agent) { return agent->begin(); }
Composite::ContainerConstIterator end(const Composite* const& agent) { return agent->end(); }

} // namespace chip_tools
