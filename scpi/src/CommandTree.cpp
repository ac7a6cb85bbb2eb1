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
    Error unknown = Error::none;
    const Command* command = find(unit.nodes, unit.query, unknown);
    if (command == nullptr)
        return status.queue(unknown);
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
                                              bool query, Error& unknown) const
{
    unknown = Error::undefined_header;
    for (const Command& command : commands_) {
        const Mnemonic::Match match = command.pattern.match(nodes, query);
        if (match == Mnemonic::Match::same)
            return &command;
        if (match == Mnemonic::Match::wrong_suffix)
            unknown = Error::header_suffix_out_of_range;
    }
    return nullptr;
}

} // namespace chip_tools::scpi
