#pragma once

#include "common/CommonController.hpp"

#include <memory>

namespace korvan::gui {
class DebugWidget;
class SpiLog;
} // namespace korvan::gui

namespace korvan::controller {

// Behind the Debug tab: fills its table from the chip map and carries its register writes and
// reads to the bench (the inherited operations and signals).
class Debug : public CommonController {
    Q_OBJECT

public:
    explicit Debug(QObject* parent = nullptr);
    // Stops feeding the log.
    ~Debug() override;

    // Connects the results to the panel, then gives it every register of the chip map.
    void initialize(korvan::gui::DebugWidget& widget);
    // The chip map's register width in bits.
    unsigned char registers_capacity() const;
    // Every SPI exchange of the bench, from any thread, goes to log from now on.
    void observe_spi(std::shared_ptr<korvan::gui::SpiLog> log);

private:
    void connect_signals(korvan::gui::DebugWidget& widget);
    void add_registers(korvan::gui::DebugWidget& widget);
};

} // namespace korvan::controller
