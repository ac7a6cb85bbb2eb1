#include "Links.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace korvan::vxi11 {

namespace {

bool same_name(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

struct Links::Link {
    Channel channel;
    std::string name;
    std::unique_ptr<Session> session;
    // The line under way, not yet ended by a line feed or the message's end.
    std::string line;
    // The line under way ran past MAX_LINE_BYTES: its rest is dropped.
    bool overlong = false;
    std::string replies;
};

Links::Links(std::vector<Device> devices, Log log)
    : devices_(std::move(devices)), log_(std::move(log))
{
}

Links::~Links() = default;

Links::Created Links::create(Channel channel, const std::string& device, const std::string& peer)
{
    const auto served = std::find_if(devices_.begin(), devices_.end(), [&](const Device& each) {
        return same_name(each.name, device);
    });
    if (served == devices_.end()) {
        log_(peer + " asked for device \"" + device + "\", which is not served");
        return {ErrorCode::device_not_accessible, 0};
    }
    if (links_.size() >= MAX_LINKS) {
        log_("refused a link for " + peer + ": " + std::to_string(MAX_LINKS) + " links already");
        return {ErrorCode::out_of_resources, 0};
    }
    // Ids are not reused soon, so a client's stale id finds no other client's link.
    do
        next_lid_ = next_lid_ == INT32_MAX ? 1 : next_lid_ + 1;
    while (links_.count(next_lid_) != 0);
    auto link = std::make_unique<Link>();
    link->channel = channel;
    link->name = served->name + " link " + std::to_string(next_lid_) + " of " + peer;
    link->session = served->open(link->name);
    log_(link->name + " made");
    links_.emplace(next_lid_, std::move(link));
    return {ErrorCode::none, next_lid_};
}

Links::Link* Links::find(Channel channel, std::int32_t lid) const
{
    const auto found = links_.find(lid);
    if (found == links_.end() || found->second->channel != channel)
        return nullptr;
    return found->second.get();
}

ErrorCode Links::destroy(Channel channel, std::int32_t lid)
{
    Link* link = find(channel, lid);
    if (link == nullptr)
        return ErrorCode::invalid_link;
    log_(link->name + " destroyed");
    links_.erase(lid);
    return ErrorCode::none;
}

void Links::run_line(Link& link, std::string_view line)
{
    // A client that ends its lines with CR LF, as VISA's default does, sends no part of the
    // command in the CR.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    link.replies += link.session->execute(line);
}

ErrorCode Links::write(Channel channel, std::int32_t lid, std::string_view data, bool end)
{
    Link* link = find(channel, lid);
    if (link == nullptr)
        return ErrorCode::invalid_link;
    for (const char byte : data) {
        if (byte == '\n') {
            if (!link->overlong)
                run_line(*link, link->line);
            link->overlong = false;
            link->line.clear();
        } else if (link->overlong) {
            continue;
        } else if (link->line.size() == MAX_LINE_BYTES) {
            log_(link->name + ": a line longer than " + std::to_string(MAX_LINE_BYTES) +
                 " bytes dropped");
            link->overlong = true;
            std::string().swap(link->line);
        } else {
            link->line.push_back(byte);
        }
    }
    if (end) {
        if (!link->overlong && !link->line.empty())
            run_line(*link, link->line);
        link->overlong = false;
        link->line.clear();
    }
    return ErrorCode::none;
}

Links::Read Links::read(Channel channel, std::int32_t lid, std::size_t request,
                        std::optional<char> term)
{
    Link* link = find(channel, lid);
    if (link == nullptr)
        return {ErrorCode::invalid_link, 0, {}};
    if (link->replies.empty())
        return {ErrorCode::io_timeout, 0, {}};
    Read read;
    std::size_t count = std::min(request, link->replies.size());
    if (term) {
        const std::size_t at = link->replies.find(*term);
        if (at != std::string::npos && at < count) {
            count = at + 1;
            read.reason |= REASON_TERM_CHAR;
        }
    }
    read.data = link->replies.substr(0, count);
    link->replies.erase(0, count);
    if (link->replies.empty())
        read.reason |= REASON_END;
    else if (count == request)
        read.reason |= REASON_REQUEST_COUNT;
    return read;
}

ErrorCode Links::clear(Channel channel, std::int32_t lid)
{
    Link* link = find(channel, lid);
    if (link == nullptr)
        return ErrorCode::invalid_link;
    std::string().swap(link->line);
    link->overlong = false;
    std::string().swap(link->replies);
    return ErrorCode::none;
}

ErrorCode Links::status_byte(Channel channel, std::int32_t lid, std::uint8_t& status)
{
    Link* link = find(channel, lid);
    if (link == nullptr)
        return ErrorCode::invalid_link;
    status = link->session->status_byte();
    if (!link->replies.empty())
        status |= MESSAGE_AVAILABLE;
    return ErrorCode::none;
}

ErrorCode Links::unsupported(Channel channel, std::int32_t lid) const
{
    return find(channel, lid) == nullptr ? ErrorCode::invalid_link
                                         : ErrorCode::operation_not_supported;
}

void Links::close_channel(Channel channel)
{
    for (auto it = links_.begin(); it != links_.end();) {
        if (it->second->channel != channel) {
            ++it;
            continue;
        }
        log_(it->second->name + " closed with its connection");
        it = links_.erase(it);
    }
}

std::size_t Links::size() const { return links_.size(); }

} // namespace korvan::vxi11
