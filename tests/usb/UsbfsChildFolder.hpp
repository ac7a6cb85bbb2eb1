#pragma once

#include <set>
#include <string>

// The testbed as one child process sees it: a folder of its own, given as its UMOCKDEV_DIR.
// libumockdev-preload binds a process's uevent socket in that folder under the number of its
// descriptor; in the testbed's own folder two programs alike would bind the same name, and the
// later would leave the earlier deaf to every event after. Here the child's uevent sockets are
// linked into the testbed's folder, where umockdev sends every uevent; the sysfs and the device
// nodes are copies of the testbed's, as libudev walks /sys without following a link out of it;
// the ioctl sockets are the testbed's, through a link. The bus updates it under its lock.
class UsbfsChildFolder {
public:
    // Creates folder inside testbed with copies of its sysfs and nodes; number tells this
    // folder's links in the testbed's folder from another's.
    UsbfsChildFolder(const std::string& testbed, const std::string& folder, unsigned number);

    UsbfsChildFolder(const UsbfsChildFolder&) = delete;
    UsbfsChildFolder& operator=(const UsbfsChildFolder&) = delete;

    const std::string& path() const { return folder_; }
    // Brings the copies up to the testbed's: every file replaced whole and a device's links made
    // after its files and removed before them, so that a child reading meanwhile finds a device
    // whole or not at all. Links each uevent socket the child has bound into the testbed's
    // folder, and drops the sockets of a child that has ended.
    void update();
    // The child bound a uevent socket and has ended since: the folder serves nobody any more.
    bool ended() const { return ended_; }

private:
    void link_sockets();
    // The testbed folder's link to the child's socket of that name.
    std::string link_to(const std::string& socket) const;

    std::string testbed_;
    std::string folder_;
    unsigned number_;
    // The child's sockets linked into the testbed's folder, by name.
    std::set<std::string> linked_;
    bool ended_ = false;
};
