#pragma once

#include "serve/BoardInstrument.hpp"
#include "serve/NetworkServer.hpp"

#include <chip_tools/scpi/CommandTree.hpp>
#include <korvan/Stand.hpp>

#include <cstdint>
#include <string>
#include <string_view>

// The connected bench's board served on a loopback port the system picks, as korvan-serve
// serves it; or, with constant_reply, the same server with a tree whose one query
// (OUTPut:STATe?) answers "0" without a look at the board, to tell the server's share from the
// board's.
class ServedBoard {
public:
    explicit ServedBoard(korvan::Stand& stand, bool constant_reply = false)
        : board_(stand, "simulated"), constant_(constant_tree()),
          server_(constant_reply ? constant_ : board_.commands(), [](const std::string&) {})
    {
        listening_ = server_.start("127.0.0.1", 0).empty();
    }

    // 0 when it could not listen, which no client reaches.
    std::uint16_t port() const { return listening_ ? server_.port() : 0; }
    korvan::serve::BoardInstrument& board() { return board_; }

private:
    static chip_tools::scpi::CommandTree constant_tree()
    {
        chip_tools::scpi::CommandTree tree;
        tree.add("OUTPut:STATe?", chip_tools::scpi::NO_PARAMETER,
                 [](chip_tools::scpi::Call& call) { call.reply("0"); });
        return tree;
    }

    korvan::serve::BoardInstrument board_;
    const chip_tools::scpi::CommandTree constant_;
    korvan::serve::NetworkServer server_;
    bool listening_ = false;
};
