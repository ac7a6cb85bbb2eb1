#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace korvan::advertise {

// What a bench is announced as, for ServiceAdvertiser.

// The longest name DNS-SD carries: one DNS label, in bytes.
constexpr std::size_t MAX_NAME_BYTES = 63;

// "Korvan <board id> on <host>", the host up to its first dot, cut to MAX_NAME_BYTES without
// splitting a UTF-8 character. The board's id is what the bench knows it by: a port path, a
// serial or "simulated".
std::string bench_service_name(const std::string& board_id, const std::string& host);

// The TXT records LXI's discovery reads: the record format, who makes it, what it is, its
// serial (the board's id) and the software's version.
std::vector<std::string> bench_service_txt(const std::string& board_id, const std::string& version);

} // namespace korvan::advertise
