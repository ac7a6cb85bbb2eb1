#include <chip_tools/scpi/CommandTree.hpp>
#include <chip_tools/scpi/ProgramMessage.hpp>

#include <stdexcept>
#include <utility>

namespace chip_tools::scpi {

void CommandTree::add(std::string_view pattern, Arity arity, Handler handler)
{
    Command command{HeaderPattern(), arity, std::move(handler)};
    if (!command.pattern.parse(pattern))
        throw std::invalid_argument("no SCPI header pattern: " + std::string(pattern));
    commands_.push_back(std::move(command));
}

std::string CommandTree::execute(std::string_view line, Status& status) const
{
    std::string replies;
    for (const std::string_view unit : split_units(line))
        run(unit, status, replies);
    if (!replies.empty())
        replies.push_back('\n');
    return replies;
}

void CommandTree::run(std::string_view text, Status& status, std::string& replies) const
{
    const ProgramUnit unit = parse_unit(text);
    if (unit.error != Error::none)
        return status.queue(unit.error);
    const Command* command = find(unit.nodes, unit.query);
    if (command == nullptr)
        return status.queue(Error::undefined_header);
    const std::size_t given = unit.parameters.size();
    if (given < command->arity.least)
        return status.queue(Error::missing_parameter);
    if (given > command->arity.most)
        return status.queue(Error::parameter_not_allowed);
    Call call(unit.parameters, status);
    command->handler(call);
    std::string reply = call.take_reply();
    if (reply.empty())
        return;
    if (!replies.empty())
        replies.push_back(';');
    replies += reply;
}

const CommandTree::Command* CommandTree::find(const std::vector<std::string_view>& nodes,
                                              bool query) const
{
    for (const Command& command : commands_) {
        if (command.pattern.matches(nodes, query))
            return &command;
    }
    return nullptr;
}

} // namespace chip_tools::scpi
