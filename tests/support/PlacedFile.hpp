#pragma once

#include <filesystem>
#include <string>

// Copies source to destination with the mode given, making the folders on the way 0755: what the
// trust checks of the configuration lookup see must not hang on the umask of whoever runs the
// tests (002 makes every new file writable by its group).
inline void place_file(const std::string& source, const std::string& destination,
                       unsigned mode = 0644)
{
    namespace fs = std::filesystem;
    fs::path folder = fs::path(destination).parent_path();
    fs::path missing;
    while (!folder.empty() && !fs::exists(folder)) {
        missing = folder;
        folder = folder.parent_path();
    }
    fs::create_directories(fs::path(destination).parent_path());
    if (!missing.empty())
        for (fs::path made = fs::path(destination).parent_path();; made = made.parent_path()) {
            fs::permissions(made, static_cast<fs::perms>(0755));
            if (made == missing)
                break;
        }
    fs::copy_file(source, destination);
    fs::permissions(destination, static_cast<fs::perms>(mode));
}
