#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace korvan::controller {

// A path resolved one name at a time, as the kernel resolves it: each symbolic link met on the
// way, in the middle of the path as well as at its end, and the file it all leads to.
struct PathWalk {
    // Where each link lies, its folder already resolved, in the order they were met.
    std::vector<std::filesystem::path> links;
    // The file or folder the path leads to, absolute, with no link left in it.
    std::filesystem::path target;
};

// The walk, or nullopt with error set when the path leads nowhere: a name that does not exist,
// a name below one that is no folder, a loop of links.
std::optional<PathWalk> walk_path(const std::string& path, std::error_code& error);

} // namespace korvan::controller
