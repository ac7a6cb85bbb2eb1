#include "setup/FileTrust.hpp"

#include "setup/PathWalk.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace korvan::controller {

namespace {

namespace fs = std::filesystem;

// A file as the checks name it: "it", or what its link leads to; and the links on the way.
struct Judged {
    fs::path target;
    std::string subject;
    std::vector<fs::path> links;
};

std::optional<Judged> resolve(const std::string& path, std::string& why)
{
    std::error_code error;
    std::optional<PathWalk> walk = walk_path(path, error);
    if (!walk) {
        why = "it cannot be examined: " + error.message();
        return std::nullopt;
    }
    const bool link = fs::is_symlink(fs::symlink_status(path, error));
    const std::string target = walk->target.string();
    return Judged{walk->target, link ? "its target " + target : std::string("it"),
                  std::move(walk->links)};
}

std::string mode_text(unsigned mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04o", mode & 07777u);
    return text;
}

std::string why_writable(const std::string& subject, unsigned mode)
{
    if (mode & S_IWOTH)
        return subject + " is writable by other users (mode " + mode_text(mode) + ")";
    if (mode & S_IWGRP)
        return subject + " is writable by its group (mode " + mode_text(mode) + ")";
    return {};
}

std::string why_foreign(const std::string& subject, unsigned owner, const FileOwners& owners)
{
    if (owner == 0 || owner == owners.user())
        return {};
    return subject + " is owned by user " + std::to_string(owner) + ", not by you or root";
}

// Why one file or folder is not to be trusted, or empty.
std::string why_not(const std::string& subject, const fs::path& path, const FileOwners& owners)
{
    const std::optional<FileOwners::Status> status = owners.status(path.string());
    if (!status)
        return subject + " cannot be examined";
    if (std::string why = why_foreign(subject, status->owner, owners); !why.empty())
        return why;
    return why_writable(subject, status->mode);
}

// A link leads wherever whoever can replace it wants: it is judged as its own file, by its
// owner, and by its folder.
std::string why_link_not(const fs::path& link, const FileOwners& owners)
{
    const std::string subject = "the link " + link.string();
    const std::optional<unsigned> owner = owners.link_owner(link.string());
    if (!owner)
        return subject + " cannot be examined";
    if (std::string why = why_foreign(subject, *owner, owners); !why.empty())
        return why;
    const fs::path folder = link.parent_path();
    return why_not("the folder " + folder.string() + " of " + subject, folder, owners);
}

} // namespace

std::string why_untrusted(const std::string& path, const FileOwners& owners)
{
    std::string why;
    const std::optional<Judged> file = resolve(path, why);
    if (!file)
        return why;
    for (const fs::path& link : file->links)
        if (why = why_link_not(link, owners); !why.empty())
            return why;
    why = why_not(file->subject, file->target, owners);
    if (why.empty()) {
        const fs::path folder = file->target.parent_path();
        why = why_not("its folder " + folder.string(), folder, owners);
    }
    return why;
}

std::string why_exposed(const std::string& path, const FileOwners& owners)
{
    std::string unreadable;
    const std::optional<Judged> file = resolve(path, unreadable);
    if (!file)
        return {};
    const std::optional<FileOwners::Status> status = owners.status(file->target.string());
    return status ? why_writable(file->subject, status->mode) : std::string();
}

} // namespace korvan::controller
