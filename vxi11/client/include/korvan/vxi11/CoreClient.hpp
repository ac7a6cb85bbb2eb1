#pragma once

#include <korvan/vxi11/CoreProtocol.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvan::vxi11 {

// A client of the core channel on one connection to 127.0.0.1, making its calls one at a time
// through libtirpc as VXI-11's clients do: for the tests and the benchmarks.
class CoreClient {
public:
    // What a call tells when the call itself failed: no VXI-11 error code is negative.
    static constexpr std::int32_t CALL_FAILED = -1;

    struct Created {
        std::int32_t error = CALL_FAILED;
        std::int32_t lid = 0;
        std::uint32_t max_recv_size = 0;
    };
    struct Read {
        std::int32_t error = CALL_FAILED;
        std::int32_t reason = 0;
        std::string data;
    };

    explicit CoreClient(std::uint16_t port);
    ~CoreClient();

    CoreClient(const CoreClient&) = delete;
    CoreClient& operator=(const CoreClient&) = delete;

    bool connected() const;

    Created create_link(const std::string& device, bool lock_device = false);
    // The error; FLAG_END unless end is false.
    std::int32_t write(std::int32_t lid, std::string_view data, bool end = true);
    Read read(std::int32_t lid, std::uint32_t request = MAX_DATA,
              std::optional<char> term = std::nullopt);
    // A write of text with its end, then a read; the reply, or nothing when either failed.
    std::optional<std::string> query(std::int32_t lid, std::string_view text);
    std::int32_t read_status_byte(std::int32_t lid, std::uint8_t& status);
    std::int32_t destroy_link(std::int32_t lid);
    // One of the procedures whose arguments are DeviceGenericParms: clear, trigger, remote,
    // local.
    std::int32_t generic(rpcproc_t procedure, std::int32_t lid);
    std::int32_t clear(std::int32_t lid);

private:
    template <typename Parms, typename Result>
    bool call(rpcproc_t procedure, bool_t (*encode)(XDR*, Parms*), Parms& parms,
              bool_t (*decode)(XDR*, Result*), Result& result);

    CLIENT* client_ = nullptr;
};

} // namespace korvan::vxi11
