#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace korvan::script {

// A memory size as a user writes it: a whole number of bytes, or of KiB, MiB or GiB with the
// suffix K, M or G (either case). Nothing for anything else, for 0 and for a size past what the
// process can address.
std::optional<std::size_t> parse_memory_size(const std::string& text);

// Why text given to option is refused, for the user: "<option> takes a number of bytes, ...".
std::string memory_size_refusal(const std::string& option, const std::string& text);

} // namespace korvan::script
