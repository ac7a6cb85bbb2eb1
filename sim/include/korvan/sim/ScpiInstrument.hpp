#pragma once

#include <korvan/sim/ScpiServer.hpp>

#include <chip_tools/scpi/CommandTree.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// A simulated instrument that speaks either dialect through one command tree; the settings are
// the instrument's, shared by every connection, while each connection has its own error queue
// and event status.
class ScpiInstrument : public ScpiServer {
public:
    Dialect dialect() const;

    // Runs one line of the SCPI dialect for a client of another protocol, whose status is
    // given; the replies with their line feeds. Any thread, as the connections' own lines.
    std::string execute(std::string_view line, chip_tools::scpi::Status& status) const;

protected:
    // driver_texts: the forms of the drivers' texts, words apart by single spaces, '#' for a
    // number as the drivers print one (":FREQ # MHz"). In that dialect a line of one of these
    // forms runs through the command tree, and what fails there is rejected.
    ScpiInstrument(Dialect dialect, std::vector<std::string> driver_texts);

    // The SCPI commands; a derived class fills the tree in its constructor, before start().
    chip_tools::scpi::CommandTree& command_tree();

private:
    std::unique_ptr<chip_tools::scpi::Connection> open_connection() override;

    const Dialect dialect_;
    const std::vector<std::string> driver_texts_;
    chip_tools::scpi::CommandTree tree_;
};

} // namespace korvan::sim
