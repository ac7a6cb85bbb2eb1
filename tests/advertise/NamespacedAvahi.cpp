/*
 * Runs avahi-daemon from a configuration file it writes itself, and sorts a failed start into the
 * environment's doing or the daemon's. The constructor only prepares the folder and the file;
 * start() makes the child process and stop() ends it, after which start() may be called again,
 * with another host name if name_host() came between.
 */
#include "NamespacedAvahi.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// No multicast leaves the namespace anyway; IPv4 alone keeps one line a service in a browse.
std::string configuration(const std::string& host)
{
    return "[server]\nhost-name=" + host + R"(
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes

[publish]
publish-hinfo=no
publish-workstation=no
)";
}

} // namespace

NamespacedAvahi::NamespacedAvahi(const std::string& folder)
    : folder_(folder + "/run"), configuration_(folder + "/avahi-daemon.conf")
{
    std::filesystem::create_directories(folder_);
    name_host(HOST);
}

void NamespacedAvahi::name_host(const std::string& host)
{
    std::ofstream(configuration_) << configuration(host);
}

bool NamespacedAvahi::start()
{
    if (::geteuid() != 0) {
        unavailable_ = "avahi-daemon and the namespaces it runs in need root";
        return false;
    }
    // With --pdeathsig the kernel kills the child should its parent die, so a crashed test leaves
    // no daemon behind.
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        KORVAN_SETPRIV, "--pdeathsig", "KILL", KORVAN_UNSHARE, "--net", "--mount",
        KORVAN_AVAHI_IN_NAMESPACE, folder_, KORVAN_AVAHI_DAEMON, configuration_});
    if (daemon_->wait_for_error("Server startup complete"))
        return true;
    const ChildProcess::Result ended = daemon_->finish();
    const std::string said = "says: " + ended.err;
    // "namespaces made" on standard output marks that unshare got its work done. Without it the
    // environment is to blame and OnAvahi skips the test; with it the daemon itself failed, and so
    // does the test.
    if (ended.out.find("namespaces made") == std::string::npos)
        unavailable_ = "no namespaces for the test's avahi-daemon; unshare " + said;
    else
        problem_ = "avahi-daemon did not start; it " + said;
    return false;
}

bool NamespacedAvahi::stop()
{
    if (!daemon_)
        return true;
    daemon_->send(SIGTERM);
    const ChildProcess::Result ended = daemon_->finish();
    if (!ended.ended)
        problem_ = "avahi-daemon did not end on SIGTERM; it says: " + ended.err;
    return ended.ended;
}

std::string NamespacedAvahi::network() const
{
    // The daemon writes its pid before it serves; its /run is folder_.
    std::ifstream file(folder_ + "/avahi-daemon/pid");
    int pid = 0;
    if (!daemon_ || !(file >> pid))
        return {};
    return "/proc/" + std::to_string(pid) + "/ns/net";
}
