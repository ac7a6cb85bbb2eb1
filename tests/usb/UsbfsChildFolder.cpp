#include "UsbfsChildFolder.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace {

// The testbed's trees a child gets copies of: sysfs and the device nodes.
constexpr const char* COPIED[] = {"sys", "dev"};
// Where a file or link is made before it is renamed into place.
constexpr char STAGING[] = ".staging";
// The name libumockdev-preload gives a process's uevent socket: this and a descriptor number.
constexpr char EVENT_SOCKET[] = "event";

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Regular files and folders of from that to lacks or holds otherwise, each file written whole
// beside the tree and renamed into place.
void copy_files(const fs::path& from, const fs::path& to, const fs::path& staging)
{
    std::error_code ignored;
    fs::create_directory(to, ignored);
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ignored)) {
        const fs::path target = to / entry.path().filename();
        const fs::file_status status = entry.symlink_status(ignored);
        if (fs::is_directory(status)) {
            copy_files(entry.path(), target, staging);
        } else if (fs::is_regular_file(status)) {
            const std::string text = contents(entry.path());
            if (fs::is_regular_file(fs::symlink_status(target, ignored)) &&
                contents(target) == text)
                continue;
            std::ofstream(staging, std::ios::binary | std::ios::trunc) << text;
            fs::rename(staging, target, ignored);
        }
    }
}

// The links of from that to lacks or points elsewhere, each made beside the tree and renamed
// into place.
void copy_links(const fs::path& from, const fs::path& to, const fs::path& staging)
{
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ignored)) {
        const fs::path target = to / entry.path().filename();
        const fs::file_status status = entry.symlink_status(ignored);
        if (fs::is_directory(status)) {
            copy_links(entry.path(), target, staging);
        } else if (fs::is_symlink(status)) {
            const fs::path pointed = fs::read_symlink(entry.path(), ignored);
            if (fs::is_symlink(fs::symlink_status(target, ignored)) &&
                fs::read_symlink(target, ignored) == pointed)
                continue;
            fs::remove(staging, ignored);
            fs::create_symlink(pointed, staging, ignored);
            fs::rename(staging, target, ignored);
        }
    }
}

// What to has and from has not any more: only the links, or everything.
void remove_missing(const fs::path& from, const fs::path& to, bool links_only)
{
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(to, ignored)) {
        const fs::path source = from / entry.path().filename();
        const fs::file_status status = entry.symlink_status(ignored);
        if (!fs::exists(fs::symlink_status(source, ignored))) {
            if (!links_only || fs::is_symlink(status))
                fs::remove_all(entry.path(), ignored);
        } else if (fs::is_directory(status)) {
            remove_missing(source, entry.path(), links_only);
        }
    }
}

bool is_event_socket(const fs::directory_entry& entry)
{
    const std::string name = entry.path().filename().string();
    const std::size_t length = std::strlen(EVENT_SOCKET);
    std::error_code ignored;
    return name.size() > length && name.compare(0, length, EVENT_SOCKET) == 0 &&
           name.find_first_not_of("0123456789", length) == std::string::npos &&
           entry.is_socket(ignored);
}

// A datagram socket bound at path by a process that still has it open.
bool is_bound(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool bound =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return bound;
}

} // namespace

UsbfsChildFolder::UsbfsChildFolder(const std::string& testbed, const std::string& folder,
                                   unsigned number)
    : testbed_(testbed), folder_(folder), number_(number)
{
    std::error_code ignored;
    fs::create_directory(folder_, ignored);
    fs::create_directory_symlink(fs::path(testbed_) / "ioctl", fs::path(folder_) / "ioctl",
                                 ignored);
    update();
}

void UsbfsChildFolder::update()
{
    const fs::path staging = fs::path(folder_) / STAGING;
    for (const char* tree : COPIED) {
        const fs::path from = fs::path(testbed_) / tree;
        const fs::path to = fs::path(folder_) / tree;
        remove_missing(from, to, true);
        remove_missing(from, to, false);
        copy_files(from, to, staging);
        copy_links(from, to, staging);
    }
    link_sockets();
}

void UsbfsChildFolder::link_sockets()
{
    std::error_code ignored;
    std::set<std::string> bound;
    bool found_closed = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, ignored)) {
        if (!is_event_socket(entry))
            continue;
        const std::string name = entry.path().filename().string();
        if (is_bound(entry.path().string())) {
            bound.insert(name);
            if (!fs::is_symlink(fs::symlink_status(link_to(name), ignored)))
                fs::create_symlink(entry.path(), link_to(name), ignored);
        } else {
            fs::remove(entry.path(), ignored);
            found_closed = true;
        }
    }
    // The preload may remove a closed socket itself: its link goes all the same.
    for (const std::string& name : linked_)
        if (bound.count(name) == 0)
            fs::remove(link_to(name), ignored);
    // A child that ended between two updates may have left its socket behind or not.
    ended_ = bound.empty() && (!linked_.empty() || found_closed);
    linked_ = std::move(bound);
}

std::string UsbfsChildFolder::link_to(const std::string& socket) const
{
    // A name umockdev's "event[0-9]*" takes, which no descriptor number gives.
    return testbed_ + "/" + EVENT_SOCKET + "0." + std::to_string(number_) + "." + socket;
}
