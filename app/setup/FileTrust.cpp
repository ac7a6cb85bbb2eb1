#include "setup/FileTrust.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include <sys/stat.h>

namespace korvan::controller {

namespace {

namespace fs = std::filesystem;

// A file as the checks name it: "it", or what its link leads to.
struct Judged {
    fs::path target;
    std::string subject;
};

std::optional<Judged> resolve(const std::string& path, std::string& why)
{
    std::error_code error;
    const fs::path target = fs::canonical(path, error);
    if (error) {
        why = "it cannot be examined: " + error.message();
        return std::nullopt;
    }
    const bool link = fs::is_symlink(fs::symlink_status(path, error));
    return Judged{target, link ? "its target " + target.string() : std::string("it")};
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

// Why one file or folder is not to be trusted, or empty.
std::string why_not(const std::string& subject, const fs::path& path, const FileOwners& owners)
{
    const std::optional<FileOwners::Status> status = owners.status(path.string());
    if (!status)
        return subject + " cannot be examined";
    if (status->owner != 0 && status->owner != owners.user())
        return subject + " is owned by user " + std::to_string(status->owner) +
               ", not by you or root";
    return why_writable(subject, status->mode);
}

} // namespace

std::string why_untrusted(const std::string& path, const FileOwners& owners)
{
    std::string why;
    const std::optional<Judged> file = resolve(path, why);
    if (!file)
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
