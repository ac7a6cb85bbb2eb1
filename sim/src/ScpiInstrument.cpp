#include <korvan/sim/ScpiInstrument.hpp>

#include "DriverTexts.hpp"

#include <chip_tools/scpi/CommandConnection.hpp>

#include <utility>

namespace korvan::sim {

namespace scpi = chip_tools::scpi;

namespace {

// The drivers' dialect: a line that is none of their texts is rejected and runs nothing.
class DriverTextConnection final : public scpi::CommandConnection {
public:
    using Reject = std::function<void(const std::string& command, const std::string& why)>;

    DriverTextConnection(const scpi::CommandTree& tree, const std::vector<std::string>& forms,
                         Reject reject)
        : CommandConnection(tree), forms_(forms), reject_(std::move(reject))
    {
    }

    void start_line(std::string line) override
    {
        if (is_driver_text(line, forms_))
            return CommandConnection::start_line(std::move(line));
        reject_(line, "none of the driver's texts");
        CommandConnection::start_line({});
    }

    void overlong(const std::string& start) override
    {
        reject_(start, "longer than " + std::to_string(ScpiServer::MAX_LINE_BYTES) + " bytes");
    }

private:
    const std::vector<std::string>& forms_;
    const Reject reject_;
};

} // namespace

ScpiInstrument::ScpiInstrument(Dialect dialect, std::vector<std::string> driver_texts)
    : dialect_(dialect), driver_texts_(std::move(driver_texts))
{
}

Dialect ScpiInstrument::dialect() const { return dialect_; }

scpi::CommandTree& ScpiInstrument::command_tree() { return tree_; }

std::string ScpiInstrument::execute(std::string_view line, scpi::Status& status) const
{
    return tree_.execute(line, status);
}

std::unique_ptr<scpi::Connection> ScpiInstrument::open_connection()
{
    const auto reject = [this](const std::string& command, const std::string& why) {
        ScpiServer::reject(command, why);
    };
    std::unique_ptr<scpi::CommandConnection> connection;
    if (dialect_ == Dialect::driver_texts)
        connection = std::make_unique<DriverTextConnection>(tree_, driver_texts_, reject);
    else
        connection = std::make_unique<scpi::CommandConnection>(tree_);
    scpi::CommandConnection* own = connection.get();
    own->status().set_error_listener(
        [reject, own](scpi::Error code) { reject(own->line(), scpi::error_entry(code)); });
    return connection;
}

} // namespace korvan::sim
