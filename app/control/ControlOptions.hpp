#pragma once

#include "control/RegistersConfig.hpp"

#include <korvan/KorvanChip.hpp>

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QObject;
class QWidget;

namespace korvan::gui {

// The Control tab's editors of register values, each bound to its place in a RegistersConfig
// and to the register that holds it: read as one configuration, shown from one, and marked one
// by one against what the chip holds. The editors are found by their object names.
class ControlOptions {
public:
    // Which registers the chip image knows.
    using Known = std::function<bool(chip::Register chip::Chip::*reg)>;
    struct Marks {
        int unknown = 0;
        int differing = 0;
    };

    // panel holds the options' editors, scheme the schematic's divider boxes; both outlive this.
    ControlOptions(QWidget& panel, QWidget& scheme);

    RegistersConfig configuration() const;
    // Puts config into every editor, none of them telling its change; a value an editor cannot
    // show leaves it as it was.
    void show(const RegistersConfig& config);
    // edited is called, in context, whenever an editor's value changes by an edit.
    void on_edit(QObject* context, const std::function<void()>& edited) const;
    // Marks every editor whose register the image does not know, or whose value is not chip's,
    // and clears the others' marks.
    Marks mark(const RegistersConfig& chip, const Known& known);

private:
    struct Option {
        QWidget* editor;
        chip::Register chip::Chip::*reg;
        // The control fields the editor sets (the SDM list sets FO too); none for a divider.
        std::vector<const char*> fields;
        std::int32_t RegistersConfig::*divider;
    };

    // The editor's values in the order of its fields, or its divider alone.
    static std::vector<std::int32_t> values_of(const Option& option, const RegistersConfig& config);
    static std::vector<std::int32_t> shown(const Option& option);
    static void put(const Option& option, const std::vector<std::int32_t>& values);
    static void set_mark(const Option& option, const QString& why, bool unknown);

    std::vector<Option> options_;
};

} // namespace korvan::gui
