#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>
#include <chip_tools/measurements/Reading.hpp>

#include <cstddef>
#include <mutex>
#include <string>

namespace chip_tools::measurements {

// A 2701-kind digital multimeter over the link class Link (a TCP instrument). Each
// measurement is one SCPI query; the reply's leading number is the reading.
template <class Link> class KeithleyMultimeter2701 : public Link {
public:
    // A reply longer than this without its line feed is taken as it stands.
    static constexpr std::size_t MAX_REPLY_SIZE = 64 * 1024;

    explicit KeithleyMultimeter2701(const std::string& name) : Link(name) {}
    ~KeithleyMultimeter2701() override = default;

    errcode::errcode_t get_frequency(double& value) { return query("MEAS:FREQ?\n", value); }
    errcode::errcode_t get_current(double& value) { return query("MEAS:CURR:DC?\n", value); }
    errcode::errcode_t get_voltage(double& value) { return query("MEAS:VOLT:DC?\n", value); }

private:
    errcode::errcode_t raw_reset() override { return this->write_data("*RST\n", nullptr); }

    // The command and its whole reply, holding the instrument between them. value changes
    // only when the reply starts with a number.
    errcode::errcode_t query(const std::string& command, double& value)
    {
        std::lock_guard<Link> hold(*this);
        // An unused instrument sends and receives nothing: there is no reply to wait for.
        if (!this->is_used())
            return errcode::success;
        // What is still unread is the late reply of a query that gave up: it answers nothing.
        this->discard_unread();
        if (const errcode::errcode_t code = this->write_data(command, nullptr))
            return code;
        // A reply may come in several segments; a number cut short would be a wrong reading.
        std::string reply;
        while (reply.find('\n') == std::string::npos && reply.size() <= MAX_REPLY_SIZE)
            if (const errcode::errcode_t code = this->read_data(reply))
                return code;
        return parse_reading(reply, value);
    }
};

} // namespace chip_tools::measurements
