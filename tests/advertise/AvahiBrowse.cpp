/*
 * Runs avahi-browse and turns its semicolon-separated output into BrowsedService values. browse()
 * cuts each line with fields(), keeps the resolved entries, and passes the name through
 * unescaped() and the last field through records(). Names are therefore plain by the time named()
 * compares them.
 */
#include "AvahiBrowse.hpp"

#include "support/ChildProcess.hpp"

#include <cctype>
#include <sstream>

namespace {

// Cuts at the first count - 1 semicolons and leaves the rest whole in the last part, so a
// semicolon inside a TXT record does not split it: "a;b;c;d" with count 3 gives "a", "b" and
// "c;d". A line with too few semicolons gives fewer parts, which browse() uses to reject it.
std::vector<std::string> fields(const std::string& line, std::size_t count)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (parts.size() + 1 < count) {
        const std::size_t end = line.find(';', start);
        if (end == std::string::npos)
            break;
        parts.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(line.substr(start));
    return parts;
}

// "\"a=1\" \"b=2\"" as avahi-browse prints TXT records.
std::vector<std::string> records(const std::string& text)
{
    std::vector<std::string> found;
    std::size_t start = text.find('"');
    while (start != std::string::npos) {
        const std::size_t end = text.find('"', start + 1);
        if (end == std::string::npos)
            break;
        found.push_back(text.substr(start + 1, end - start - 1));
        start = text.find('"', end + 1);
    }
    return found;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const BrowsedService& service)
{
    out << "'" << service.name << "' on " << service.host << " " << service.address << ":"
        << service.port;
    for (const std::string& record : service.txt)
        out << " \"" << record << "\"";
    return out;
}

std::vector<BrowsedService> browse(const std::string& type, std::string& said)
{
    ChildProcess client({KORVAN_AVAHI_BROWSE, "-rpt", type});
    const ChildProcess::Result result = client.finish();
    said = result.out + result.err;
    std::vector<BrowsedService> services;
    std::istringstream lines(result.out);
    std::string line;
    // =;interface;protocol;name;type;domain;host;address;port;txt
    while (std::getline(lines, line)) {
        const std::vector<std::string> parts = fields(line, 10);
        // Resolved entries begin with "="; the "+" lines that announce a service carry no host,
        // address or port yet.
        if (parts.size() != 10 || parts[0] != "=")
            continue;
        services.push_back(
            {unescaped(parts[3]), parts[6], parts[7], std::stoi(parts[8]), records(parts[9])});
    }
    return services;
}

std::optional<BrowsedService> named(const std::vector<BrowsedService>& services,
                                    const std::string& name)
{
    std::optional<BrowsedService> found;
    for (const BrowsedService& service : services) {
        if (service.name != name)
            continue;
        if (found)
            return std::nullopt;
        found = service;
    }
    return found;
}

std::string unescaped(const std::string& label)
{
    std::string plain;
    for (std::size_t i = 0; i < label.size(); ++i) {
        // A backslash that ends the label has nothing to escape and is kept.
        if (label[i] != '\\' || i + 1 == label.size()) {
            plain += label[i];
        } else if (i + 3 < label.size() && std::isdigit(static_cast<unsigned char>(label[i + 1]))) {
            // The three digits are decimal: "\032" is character 32, a space. Adding 3 here and 1
            // in the loop steps over all four characters.
            plain += static_cast<char>(std::stoi(label.substr(i + 1, 3)));
            i += 3;
        } else {
            plain += label[++i];
        }
    }
    return plain;
}
