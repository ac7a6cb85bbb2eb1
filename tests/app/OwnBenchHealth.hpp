#pragma once

#include "common/BenchHealth.hpp"
#include "common/CommonController.hpp"

// A health object for a test's widgets alone, reading the bench through a controller of its
// own as the window's reads it through the main controller.
class OwnBenchHealth {
public:
    korvan::gui::BenchHealth& operator*() { return health_; }

private:
    korvan::controller::CommonController bench_{nullptr};
    korvan::gui::BenchHealth health_{[this] { return bench_.board_snapshot(); }};
};
