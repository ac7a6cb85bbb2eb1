#include <korvan/sim/ScpiInstrument.hpp>

#include <chip_tools/scpi/Status.hpp>

namespace korvan::sim {

namespace scpi = chip_tools::scpi;

struct ScpiInstrument::ClientSession : Session {
    scpi::Status status;
    // The line being run, for the log of the errors it queues.
    std::string line;
};

ScpiInstrument::ScpiInstrument(Dialect dialect) : dialect_(dialect) {}

Dialect ScpiInstrument::dialect() const { return dialect_; }

scpi::CommandTree& ScpiInstrument::command_tree() { return tree_; }

std::string ScpiInstrument::execute(std::string_view line, scpi::Status& status) const
{
    return tree_.execute(line, status);
}

std::unique_ptr<ScpiServer::Session> ScpiInstrument::open_session()
{
    if (dialect_ != Dialect::scpi)
        return nullptr;
    auto session = std::make_unique<ClientSession>();
    ClientSession* own = session.get();
    own->status.set_error_listener(
        [this, own](scpi::Error code) { reject(own->line, scpi::error_entry(code)); });
    return session;
}

std::optional<std::string> ScpiInstrument::answer_in(Session* session, const std::string& command)
{
    if (session == nullptr)
        return answer_driver_text(command);
    auto& client = static_cast<ClientSession&>(*session);
    client.line = command;
    std::string reply = tree_.execute(command, client.status);
    if (reply.empty())
        return std::nullopt;
    return reply;
}

void ScpiInstrument::overlong(Session* session, const std::string& start)
{
    if (session == nullptr)
        return ScpiServer::overlong(session, start);
    auto& client = static_cast<ClientSession&>(*session);
    client.line = start;
    client.status.queue(scpi::Error::command);
}

} // namespace korvan::sim
