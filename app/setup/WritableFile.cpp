#include "setup/WritableFile.hpp"

#include "setup/PathWalk.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

namespace korvan::controller {

namespace {

namespace fs = std::filesystem;

std::string kind(fs::file_type type)
{
    switch (type) {
    case fs::file_type::directory:
        return "a folder";
    case fs::file_type::fifo:
        return "a named pipe (FIFO)";
    case fs::file_type::character:
        return "a character device";
    case fs::file_type::block:
        return "a block device";
    case fs::file_type::socket:
        return "a socket";
    default:
        return "something other than a file";
    }
}

std::string why_not_followed(const std::string& path, const FileOwners& owners)
{
    std::error_code error;
    const std::optional<PathWalk> whole = walk_path(path, error);
    if (!whole)
        return "it is a link that leads nowhere: " + error.message();
    const fs::path folder = fs::path(path).parent_path();
    const std::optional<PathWalk> to_folder =
        walk_path(folder.empty() ? std::string(".") : folder.string(), error);
    if (!to_folder)
        return "its folder cannot be examined: " + error.message();
    const unsigned user = owners.user();
    // The walk to the file takes the walk to its folder first: what follows are the links that
    // the file's own name leads through.
    for (std::size_t k = to_folder->links.size(); k < whole->links.size(); ++k) {
        const std::string link = whole->links[k].string();
        const std::optional<unsigned> owner = owners.link_owner(link);
        if (!owner)
            return "the link " + link + " cannot be examined";
        if (*owner != user)
            return "the link " + link + " is owned by user " + std::to_string(*owner) +
                   ", not by you";
    }
    const std::string target = whole->target.string();
    const fs::file_status status = fs::status(whole->target, error);
    if (!fs::is_regular_file(status))
        return "it leads to " + target + ", " + kind(status.type()) + ", not to a regular file";
    const std::optional<FileOwners::Status> file = owners.status(target);
    if (!file)
        return "it leads to " + target + ", which cannot be examined";
    if (file->owner != user)
        return "it leads to " + target + ", owned by user " + std::to_string(file->owner) +
               ", not by you";
    return {};
}

} // namespace

std::string why_not_writable(const std::string& path, const FileOwners& owners)
{
    std::error_code error;
    const fs::file_status entry = fs::symlink_status(path, error);
    if (entry.type() == fs::file_type::not_found)
        return {};
    if (error)
        return "it cannot be examined: " + error.message();
    if (fs::is_regular_file(entry))
        return {};
    if (!fs::is_symlink(entry))
        return "it is " + kind(entry.type()) + ", not a regular file";
    return why_not_followed(path, owners);
}

} // namespace korvan::controller
