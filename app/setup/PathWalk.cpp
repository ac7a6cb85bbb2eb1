#include "setup/PathWalk.hpp"

#include <deque>

namespace korvan::controller {

namespace {

namespace fs = std::filesystem;

// As many links as Linux follows in one path before it gives up with ELOOP.
constexpr int MAX_LINKS = 40;

// The names of path after its root, ahead of what is still to walk.
void put_ahead(const fs::path& path, std::deque<fs::path>& pending)
{
    const fs::path names = path.relative_path();
    pending.insert(pending.begin(), names.begin(), names.end());
}

} // namespace

std::optional<PathWalk> walk_path(const std::string& path, std::error_code& error)
{
    const fs::path given(path);
    fs::path resolved = given.is_absolute() ? given.root_path() : fs::current_path(error);
    if (error)
        return std::nullopt;
    std::deque<fs::path> pending;
    put_ahead(given, pending);
    PathWalk walk;
    while (!pending.empty()) {
        const fs::path name = pending.front();
        pending.pop_front();
        if (name.empty() || name == ".")
            continue;
        // What is resolved holds no link, so its parent is where ".." leads.
        if (name == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        const fs::path next = resolved / name;
        const fs::file_status status = fs::symlink_status(next, error);
        if (error)
            return std::nullopt;
        if (!fs::is_symlink(status)) {
            resolved = next;
            continue;
        }
        if (walk.links.size() == MAX_LINKS) {
            error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            return std::nullopt;
        }
        walk.links.push_back(next);
        const fs::path leads_to = fs::read_symlink(next, error);
        if (error)
            return std::nullopt;
        if (leads_to.is_absolute())
            resolved = leads_to.root_path();
        put_ahead(leads_to, pending);
    }
    walk.target = resolved;
    return walk;
}

} // namespace korvan::controller
