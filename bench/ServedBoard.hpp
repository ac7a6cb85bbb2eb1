#pragma once

#include "serve/BoardInstrument.hpp"
#include "serve/NetworkServer.hpp"

#include <korvan/Stand.hpp>

#include <cstdint>
#include <string>
#include <string_view>

// The connected bench's board served on a loopback port the system picks, as korvan-serve
// serves it; or, with constant_reply, the same server answering "0" to every line without a
// look at it, to tell the server's share from the command tree's and the board's.
class ServedBoard {
public:
    explicit ServedBoard(korvan::Stand& stand, bool constant_reply = false)
        : board_(stand, "simulated"),
          server_(
              [this, constant_reply](std::string_view line, chip_tools::scpi::Status& status) {
                  return constant_reply ? std::string("0\n") : board_.execute(line, status);
              },
              [](const std::string&) {})
    {
        listening_ = server_.start("127.0.0.1", 0).empty();
    }

    // 0 when it could not listen, which no client reaches.
    std::uint16_t port() const { return listening_ ? server_.port() : 0; }
    korvan::serve::BoardInstrument& board() { return board_; }

private:
    korvan::serve::BoardInstrument board_;
    korvan::serve::NetworkServer server_;
    bool listening_ = false;
};
