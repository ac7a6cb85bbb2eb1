#include "FaultyReplies.hpp"

#include <string>

namespace korvan::sim {

namespace {

constexpr std::size_t OVERSIZED_REPLY_BYTES = 1500;
constexpr std::size_t REPLY_PIECES = 3;

std::string padded(std::string_view reply)
{
    std::string text(reply);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (text.size() + 1 < OVERSIZED_REPLY_BYTES)
        text.append(OVERSIZED_REPLY_BYTES - 1 - text.size(), ' ');
    text.push_back('\n');
    return text;
}

} // namespace

FaultyReplies::FaultyReplies(chip_tools::scpi::ReplyChannel& channel, ServerFault fault,
                             std::chrono::milliseconds piece_pause)
    : channel_(channel), fault_(fault), piece_pause_(piece_pause)
{
}

void FaultyReplies::send(std::string_view reply)
{
    switch (fault_) {
    case ServerFault::silent:
        return;
    case ServerFault::oversized:
        return channel_.send(padded(reply));
    case ServerFault::close_mid_reply:
        channel_.send(reply.substr(0, reply.size() / 2));
        return channel_.hang_up();
    case ServerFault::pieces: {
        const std::size_t piece = reply.size() / REPLY_PIECES;
        for (std::size_t i = 0; i < REPLY_PIECES; ++i) {
            const std::size_t begin = i * piece;
            const std::size_t length = i + 1 == REPLY_PIECES ? reply.size() - begin : piece;
            if (length == 0)
                continue;
            if (begin > 0 && !channel_.pause(piece_pause_))
                return;
            channel_.send(reply.substr(begin, length));
        }
        return;
    }
    case ServerFault::none:
    case ServerFault::refuse:
        break;
    }
    channel_.send(reply);
}

bool FaultyReplies::pause(std::chrono::milliseconds length) { return channel_.pause(length); }

void FaultyReplies::hang_up() { channel_.hang_up(); }

} // namespace korvan::sim
