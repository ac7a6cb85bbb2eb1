/*
 * Builds a fake USB bus in a umockdev testbed and changes it while the test runs. The constructor
 * lays down the root hub, and add() then does the work for both plug() and plug_hub(): number,
 * node, ioctl handler, sysfs entry, descriptors and finally the uevent. unplug() undoes this,
 * sending its uevent while sysfs still holds the device. Public methods other than instance() take
 * mutex_, and the private helpers rely on it being held. Child processes read copies of the
 * testbed, so reach_children() has to run before an event that they are to act on.
 */
#include "UsbfsBus.hpp"

#include "UsbfsChildFolder.hpp"

#include <glib/gstdio.h>
#include <umockdev.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

constexpr unsigned BUS_NUMBER = 1;
constexpr unsigned ROOT_HUB_NUMBER = 1;
// USB addresses have seven bits and 0 belongs to a device not yet addressed, so 127 is the last
// one to give out.
constexpr unsigned HIGHEST_DEVICE_NUMBER = 127;
constexpr char SPEED[] = "480\n"; // high speed, Mb/s

// A USB 2.0 root hub (Linux Foundation 1d6b:0002): one configuration, one interrupt endpoint.
const std::vector<std::uint8_t> ROOT_HUB_DESCRIPTORS = {
    18, 1, 0x00, 0x02, 0x09, 0x00, 0x01, 64, 0x6b, 0x1d, 0x02, 0x00, 0x00, 0x06, 0,
    0,  0, 1,    9,    2,    25,   0,    1,  1,    0,    0xe0, 0,    9,    4,    0,
    0,  1, 0x09, 0,    0,    0,    7,    5,  0x81, 0x03, 4,    0,    12,
};

// A USB 2.0 hub with four ports: hub class, one configuration, one interrupt endpoint.
const std::vector<std::uint8_t> HUB_DESCRIPTORS = {
    18, 1, 0x00, 0x02, 0x09, 0x00, 0x01, 64, 0x09, 0x04, 0x14, 0x25, 0x00, 0x01, 0,
    0,  0, 1,    9,    2,    25,   0,    1,  1,    0,    0xe0, 0,    9,    4,    0,
    0,  1, 0x09, 0,    0,    0,    7,    5,  0x81, 0x03, 1,    0,    12,
};

// The buffer holds three digits and the terminator, which is enough for numbers up to 999: 7
// becomes "007" and 127 stays "127".
std::string three_digits(unsigned number)
{
    char text[4];
    std::snprintf(text, sizeof text, "%03u", number);
    return text;
}

// Device 2 gives "/dev/bus/usb/001/002", the path as programs under the preload see it. To touch
// the file itself, put root_dir_ in front.
std::string node_path(unsigned device_number)
{
    return "/dev/bus/usb/" + three_digits(BUS_NUMBER) + "/" + three_digits(device_number);
}

// sysfs ends every text attribute with a newline, and libusb checks for it.
std::string attribute(unsigned number) { return std::to_string(number) + "\n"; }

// A child's command line sets its testbed folder through env: execv keeps the environment.
constexpr char ENV[] = "/usr/bin/env";

// Takes ownership of a string that GLib allocated and frees it, so the argument must not be used
// afterwards. Null becomes an empty string.
std::string take(gchar* text)
{
    std::string taken = text ? text : "";
    g_free(text);
    return taken;
}

} // namespace

// The first call builds the bus, and the language makes concurrent first calls wait for it. If the
// constructor throws, the next call tries again.
UsbfsBus& UsbfsBus::instance()
{
    static UsbfsBus bus;
    return bus;
}

UsbfsBus::UsbfsBus()
{
    // Checked before anything is created: without the preload, file access in this process is not
    // redirected to the testbed and libusb would look at the machine's real devices.
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload"))
        throw std::runtime_error("run under umockdev-wrapper: libumockdev-preload is not loaded");
    testbed_ = umockdev_testbed_new();
    root_dir_ = take(umockdev_testbed_get_root_dir(testbed_));
    const std::string node = node_path(ROOT_HUB_NUMBER);
    g_mkdir_with_parents((root_dir_ + "/dev/bus/usb/" + three_digits(BUS_NUMBER)).c_str(), 0755);
    // libusb looks for usbfs by finding a node below /dev/bus/usb.
    g_file_set_contents((root_dir_ + node).c_str(), "", 0, nullptr);
    const std::string bus = attribute(BUS_NUMBER);
    const std::string number = attribute(ROOT_HUB_NUMBER);
    // The variable arguments are two lists of name and value pairs, sysfs attributes and then
    // uevent properties, each ended by its own nullptr. The null before "busnum" is the parent:
    // the root hub has none.
    hub_ = take(umockdev_testbed_add_device(
        testbed_, "usb", ("usb" + std::to_string(BUS_NUMBER)).c_str(), nullptr, "busnum",
        bus.c_str(), "devnum", number.c_str(), "speed", SPEED, "bConfigurationValue", "1\n",
        nullptr, "SUBSYSTEM", "usb", "DEVTYPE", "usb_device", "BUSNUM",
        three_digits(BUS_NUMBER).c_str(), "DEVNUM", three_digits(ROOT_HUB_NUMBER).c_str(),
        "DEVNAME", node.c_str(), nullptr));
    // A copy, because the call wants a pointer to bytes that are not const.
    auto descriptors = ROOT_HUB_DESCRIPTORS;
    umockdev_testbed_set_attribute_binary(testbed_, hub_.c_str(), "descriptors", descriptors.data(),
                                          static_cast<gint>(descriptors.size()));
}

UsbfsBus::~UsbfsBus() { g_object_unref(testbed_); }

UsbfsBus::Device UsbfsBus::plug(const std::vector<std::uint8_t>& descriptors,
                                UMockdevIoctlBase* handler, const std::string& port_path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return add(descriptors, handler, port_path);
}

UsbfsBus::Device UsbfsBus::plug_hub(const std::string& port_path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return add(HUB_DESCRIPTORS, nullptr, port_path);
}

// Expects mutex_ to be held. The order of the steps matters: node and handler come first and the
// "add" event last, so that whoever reacts to the event finds a device that can be read and
// opened.
UsbfsBus::Device UsbfsBus::add(const std::vector<std::uint8_t>& descriptors,
                               UMockdevIoctlBase* handler, const std::string& port_path)
{
    Device device;
    device.port_path = port_path;
    device.device_number = next_device_number_;
    // After 127 the count goes back to 2, not to 1, which stays with the root hub.
    next_device_number_ = next_device_number_ == HIGHEST_DEVICE_NUMBER ? ROOT_HUB_NUMBER + 1
                                                                       : next_device_number_ + 1;
    device.node = node_path(device.device_number);

    g_file_set_contents((root_dir_ + device.node).c_str(), "", 0, nullptr);
    GError* error = nullptr;
    // A hub comes without a handler and skips this step. For others the handler is in place before
    // the device is announced, so the first open already reaches it.
    if (handler && !umockdev_testbed_attach_ioctl(testbed_, device.node.c_str(), handler, &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot attach to " + device.node + ": " + message);
    }
    // libusb takes the port and the parent from the sysfs name: "1-4.2" is port 2 of "1-4".
    const std::size_t dot = port_path.rfind('.');
    // Only the last dot separates the port from its parent: "1-4.2.3" looks up "1-4.2", while
    // "1-1" has no dot and hangs off the root hub.
    std::string parent = hub_;
    if (dot != std::string::npos) {
        const auto found = syspaths_.find(port_path.substr(0, dot));
        if (found == syspaths_.end())
            throw std::runtime_error("no hub on the bus for " + port_path);
        parent = found->second;
    }
    // Without its device type the device is not yet one libusb watches for, so the "add" that
    // umockdev sends at once goes unheeded; libusb must not read sysfs before the descriptors
    // are there.
    const std::string bus = attribute(BUS_NUMBER);
    const std::string number = attribute(device.device_number);
    device.syspath = take(umockdev_testbed_add_device(
        testbed_, "usb", port_path.c_str(), parent.c_str(), "busnum", bus.c_str(), "devnum",
        number.c_str(), "speed", SPEED, "bConfigurationValue", "1\n", nullptr, "SUBSYSTEM", "usb",
        "BUSNUM", three_digits(BUS_NUMBER).c_str(), "DEVNUM",
        three_digits(device.device_number).c_str(), "DEVNAME", device.node.c_str(), nullptr));
    auto bytes = descriptors;
    umockdev_testbed_set_attribute_binary(testbed_, device.syspath.c_str(), "descriptors",
                                          bytes.data(), static_cast<gint>(bytes.size()));
    umockdev_testbed_set_property(testbed_, device.syspath.c_str(), "DEVTYPE", "usb_device");
    // Children read copies, so these must hold the new device before the event tells them to look
    // for it.
    reach_children();
    umockdev_testbed_uevent(testbed_, device.syspath.c_str(), "add");
    // From here on a device plugged at a port below this one finds its parent.
    syspaths_[port_path] = device.syspath;
    return device;
}

void UsbfsBus::unplug(const Device& device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // libusb finds the departed device by the node named in the event, so sysfs must still
    // hold it while the event is made.
    reach_children();
    umockdev_testbed_uevent(testbed_, device.syspath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, device.syspath.c_str());
    g_remove((root_dir_ + device.node).c_str());
    // With the entry gone, a later plug behind this port is refused until a hub is plugged there
    // again.
    syspaths_.erase(device.port_path);
    // The second pass takes the device out of the children's copies, which the first pass still
    // had to leave whole for the event.
    reach_children();
}

void UsbfsBus::detach(const Device& device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    umockdev_testbed_detach_ioctl(testbed_, device.node.c_str(), nullptr);
}

std::vector<std::string> UsbfsBus::child_command(const std::vector<std::string>& arguments)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The counter only grows, so a folder name is not used twice, even after an earlier child has
    // ended.
    const unsigned number = children_started_++;
    child_folders_.push_back(std::make_unique<UsbfsChildFolder>(
        root_dir_, root_dir_ + "/process" + std::to_string(number), number));
    // For the first child and the program "tool" this gives: /usr/bin/env
    // UMOCKDEV_DIR=<root_dir_>/process0 tool.
    std::vector<std::string> command = {ENV, "UMOCKDEV_DIR=" + child_folders_.back()->path()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Expects mutex_ to be held. update() also works out whether the child has ended, so ended() is
// asked only after the loop.
void UsbfsBus::reach_children()
{
    for (const auto& folder : child_folders_)
        folder->update();
    const auto ended = std::remove_if(child_folders_.begin(), child_folders_.end(),
                                      [](const auto& folder) { return folder->ended(); });
    for (auto folder = ended; folder != child_folders_.end(); ++folder) {
        std::error_code ignored;
        std::filesystem::remove_all((*folder)->path(), ignored);
    }
    child_folders_.erase(ended, child_folders_.end());
}
