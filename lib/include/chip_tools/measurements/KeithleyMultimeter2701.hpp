#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>
#include <chip_tools/measurements/Reading.hpp>

#include <cstddef>
#include <mutex>
#include <string>

namespace chip_tools::measurements {

// A 2701-kind digital multimeter over the link class Link (a ScpiLink). Each
// measurement is one SCPI query, answered by one line whose first field is the reading; a
// reply that is no such line spends the connection, so whatever else is on its way dies with it.
template <class Link> class KeithleyMultimeter2701 : public Link {
public:
    // The longest reply line taken, with its line feed; a longer one fails its query.
    static constexpr std::size_t MAX_REPLY_SIZE = 64 * 1024;

    explicit KeithleyMultimeter2701(const std::string& name) : Link(name, "multimeter") {}
    ~KeithleyMultimeter2701() override = default;

    errcode::errcode_t get_frequency(double& value) { return measure("MEAS:FREQ?", value); }
    errcode::errcode_t get_current(double& value) { return measure("MEAS:CURR:DC?", value); }
    errcode::errcode_t get_voltage(double& value) { return measure("MEAS:VOLT:DC?", value); }

private:
    errcode::errcode_t raw_reset() override { return this->command("*RST"); }

    // The question and its whole reply, the link held from the question to the verdict on
    // its reply. value changes only when the reply is a reading.
    errcode::errcode_t measure(const std::string& question, double& value)
    {
        std::lock_guard<Link> hold(*this);
        // An unused instrument sends and receives nothing: there is no reply to wait for.
        if (!this->is_used())
            return errcode::success;
        std::string reply;
        if (const errcode::errcode_t code = this->query(question + "\n", reply, MAX_REPLY_SIZE))
            return this->failed(question, code);
        std::string problem;
        const ReplyKind kind = parse_reading(reply, value, &problem);
        if (kind == ReplyKind::reading)
            return errcode::success;
        if (kind == ReplyKind::malformed)
            this->reject_reply();
        return this->fail_reply(question, problem);
    }
};

} // namespace chip_tools::measurements
