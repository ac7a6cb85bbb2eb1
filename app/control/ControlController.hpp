#pragma once

#include "common/ChipImageWatch.hpp"
#include "common/CommonController.hpp"
#include "common/Timer.hpp"
#include "control/RegistersConfig.hpp"

#include <korvan/ChipImage.hpp>

#include <atomic>
#include <cstddef>
#include <optional>

#include <QString>

namespace korvan::chip {
struct Chip;
}

namespace korvan::gui {
class ControlWidget;
} // namespace korvan::gui

namespace korvan::controller {

// Behind the control panel: packs its settings into the nine register words and writes them,
// reads them back from the chip image, and polls the board's OUT indicator on a timer thread of
// its own.
//
// Polling never floods the GUI, whatever the period: at most one reading waits for the GUI at
// a time (the newest, read when it is delivered), and a run reports at most one failure, after
// which it reads nothing until it is stopped.
class Control : public CommonController {
    Q_OBJECT

public:
    // How far "Set" got: words written of the total, and the first failure's text (empty when
    // all went through).
    struct Written {
        std::size_t words = 0;
        std::size_t total = 0;
        QString failure;
    };

    explicit Control(QObject* parent = nullptr);
    ~Control() override;

    // Connects the failure and OUT signals to the panel and gives its register fields their
    // widths from the chip map.
    void initialize(korvan::gui::ControlWidget& panel);
    // A running poll keeps running and takes the new period from its next cycle.
    void start_out_request(std::size_t period_ms);
    // Waits for the polling thread to end; never call from inside the poll.
    void stop_out_request();
    bool is_running() const;
    // The nine words as one plan of the bench, no other caller's word between them; the first
    // failure ends it and is also reported as io_error.
    Written write_configuration(korvan::gui::RegistersConfig* config);
    // The configuration the chip holds, from the chip image once every register of the plan
    // it does not know has been read from the chip; nothing when a read or the map fails, which
    // is also reported as io_error.
    std::optional<korvan::gui::RegistersConfig> read_back();
    korvan::ChipImage::Words chip_words() const;
    const korvan::chip::Chip& chip_map() const;

Q_SIGNALS:
    void out_updated(bool value);
    // On the GUI thread, at most every ChipImageWatch::MIN_INTERVAL_MS: take chip_words().
    void chip_image_changed();

private:
    // The polling job, on the timer's thread.
    void get_out();
    // On the GUI thread: hands the newest reading to the panel.
    void deliver_out();
    void set_registers_fields(korvan::gui::ControlWidget& panel);

    std::atomic<bool> latest_out_{false};
    std::atomic<bool> out_pending_{false};
    std::atomic<bool> poll_failed_{false};
    chip_tools::Timer timer_;
    korvan::gui::ChipImageWatch image_watch_;
};

} // namespace korvan::controller
