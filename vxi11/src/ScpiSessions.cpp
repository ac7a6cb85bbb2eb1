#include <korvan/vxi11/ScpiSessions.hpp>

#include <memory>
#include <utility>

namespace korvan::vxi11 {

namespace {

namespace scpi = chip_tools::scpi;

class ScpiSession : public Session {
public:
    ScpiSession(ExecuteLine execute, const ErrorLog& log, const std::string& link)
        : execute_(std::move(execute))
    {
        if (log)
            status_.set_error_listener([log, link](scpi::Error code) {
                log(link + ": error " + scpi::error_entry(code));
            });
    }

    std::string execute(std::string_view line) override { return execute_(line, status_); }

    std::uint8_t status_byte() const override { return status_.status_byte(); }

private:
    ExecuteLine execute_;
    scpi::Status status_;
};

} // namespace

OpenSession scpi_sessions(ExecuteLine execute, ErrorLog log)
{
    return [execute = std::move(execute), log = std::move(log)](const std::string& link) {
        return std::make_unique<ScpiSession>(execute, log, link);
    };
}

} // namespace korvan::vxi11
