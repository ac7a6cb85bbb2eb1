#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
class UsbfsChildFolder;

// USB bus 1 of this process as umockdev emulates it below libusb: /sys and /dev of a testbed
// with a root hub, on which devices are plugged in with their own ioctl handler. libusb binds
// its default context to the testbed's sysfs and uevent socket when it is first initialised and
// keeps it for the life of the process, so there is one bus per process; create it before
// anything touches libusb. Programs run as children see the same bus, each through a command
// from child_command(). Thread-safe.
class UsbfsBus {
public:
    static UsbfsBus& instance();

    UsbfsBus(const UsbfsBus&) = delete;
    UsbfsBus& operator=(const UsbfsBus&) = delete;

    // A device as the bus addresses it.
    struct Device {
        unsigned device_number = 0;
        std::string port_path; // 1-1
        std::string syspath;   // /sys/devices/usb1/1-1
        std::string node;      // /dev/bus/usb/001/NNN
    };

    // Enumerates a device at port_path ("1-1" is port 1 of the root hub; "1-4.2" needs the hub
    // "1-4" plugged first) with a fresh device number: its node's ioctls go to handler from then
    // on (on umockdev's worker thread), and libusb hears an "add" uevent once sysfs holds
    // everything it reads.
    Device plug(const std::vector<std::uint8_t>& descriptors, UMockdevIoctlBase* handler,
                const std::string& port_path = "1-1");
    // A hub at port_path, for devices behind it; nothing opens it, so its node answers nothing.
    Device plug_hub(const std::string& port_path);
    // The device leaves the bus: a "remove" uevent, then its sysfs entry and node go. Open file
    // descriptors stay with their handler, as usbfs keeps them until closed.
    void unplug(const Device& device);
    // Stops routing the node's ioctls; for when nothing has it open any more.
    void detach(const Device& device);

    // The command line that runs arguments (the program first) as a child process on this bus,
    // with a folder of the testbed's own (UsbfsChildFolder): in the testbed's folder, two
    // programs alike would bind their uevent sockets under one name, and the later would leave
    // the earlier deaf to a board's return, as it would the test program itself.
    std::vector<std::string> child_command(const std::vector<std::string>& arguments);

private:
    UsbfsBus();
    ~UsbfsBus();

    Device add(const std::vector<std::uint8_t>& descriptors, UMockdevIoctlBase* handler,
               const std::string& port_path);
    // Brings every child's folder up to the testbed, before a uevent and after a removal, and
    // drops the folders of children that have ended.
    void reach_children();

    std::mutex mutex_;
    UMockdevTestbed* testbed_ = nullptr;
    std::string root_dir_;
    std::string hub_;
    // The sysfs path of each device on the bus by its port path, for the parents of later ones.
    std::map<std::string, std::string> syspaths_;
    // The kernel gives each enumeration the next address; 1 is the root hub's.
    unsigned next_device_number_ = 2;
    std::vector<std::unique_ptr<UsbfsChildFolder>> child_folders_;
    unsigned children_started_ = 0;
};
