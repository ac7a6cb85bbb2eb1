#pragma once

#include <korvan/Stand.hpp>

namespace korvan::controller {

// The instruments as the bench knows them, read at one moment without a word to them: their
// states and what the generator was last set to.
struct InstrumentsView {
    korvan::Stand::InstrumentState generator;
    korvan::Stand::InstrumentState multimeter;
    korvan::Stand::GeneratorSetting setting;
};

} // namespace korvan::controller
