#pragma once

#include <korvan/sim/ScpiServer.hpp>

#include <chip_tools/scpi/CommandTree.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvan::sim {

// What a simulated instrument accepts.
enum class Dialect {
    // The bench drivers' exact texts and nothing else: every other text is rejected and left
    // unanswered, so a test of a driver sees any drift from them.
    driver_texts,
    // An IEEE 488.2 / SCPI instrument, as a client such as pyvisa expects: long and short
    // forms in any case, units, the common commands, an error queue for each connection.
    scpi,
};

// A simulated instrument that speaks either dialect; the settings are the instrument's, shared
// by every connection, while each connection has its own error queue and event status.
class ScpiInstrument : public ScpiServer {
public:
    Dialect dialect() const;

    // Runs one line of the SCPI dialect for a client of another protocol, whose status is
    // given; the replies with their line feeds. Any thread, as the connections' own lines.
    std::string execute(std::string_view line, chip_tools::scpi::Status& status) const;

protected:
    explicit ScpiInstrument(Dialect dialect);

    // The SCPI commands; a derived class fills the tree in its constructor, before start().
    chip_tools::scpi::CommandTree& command_tree();

private:
    struct ClientSession;

    // The reply to one of the driver's texts, rejecting whatever is none of them.
    virtual std::optional<std::string> answer_driver_text(const std::string& command) = 0;

    std::unique_ptr<Session> open_session() override;
    std::optional<std::string> answer_in(Session* session, const std::string& command) override;
    void overlong(Session* session, const std::string& start) override;

    const Dialect dialect_;
    chip_tools::scpi::CommandTree tree_;
};

} // namespace korvan::sim
