#pragma once

#include "common/BenchSnapshot.hpp"
#include "setup/BenchConfigurations.hpp"

#include <chip_tools/basic/ErrorCodes.hpp>

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace korvan {
class Stand;
}

namespace korvan::controller {

// Stands between the widgets and the bench: each operation calls the bench and reports the
// outcome only through signals, a failure as the text of its error code.
class CommonController : public QObject {
    Q_OBJECT

public:
    explicit CommonController(QObject* parent);

    // Replaces how configure() reads the configuration; by default the bench's own file.
    void set_configuration(BenchConfiguration configuration);

    void configure();
    void set_connection();
    // The bench stays connected until the process ends.
    void disconnect();
    void write_register(unsigned char command, unsigned int data);
    void read_register(unsigned char command);
    void set_pwdn(bool state);
    void set_direct(bool state);
    // The board, and the board with the instruments, as the bench last found them; nothing is
    // sent to them, but an exchange in progress is waited for.
    BoardSnapshot board_snapshot() const;
    BenchSnapshot snapshot() const;
    // The instruments as the bench knows them now, without a wait even for a call under way:
    // the one source of every face that shows them.
    korvan::Stand::InstrumentState generator_state() const;
    korvan::Stand::InstrumentState multimeter_state() const;

    // The code as the window words it: the library's text, "couldnt connect" spelled as
    // English spells it.
    static QString code_text(chip_tools::errcode::errcode_t code);

Q_SIGNALS:
    void config_success();
    void config_failed(const QString& reason);
    void connected();
    void io_error(const QString& reason);
    void update_register(unsigned char command, uint data);
    void pwdn_changed(bool state);
    void direct_changed(bool state);

protected:
    korvan::Stand* stand() const;
    // The text a failure signal carries: the code's text, and under it what exactly failed
    // when that is known.
    static QString reason(chip_tools::errcode::errcode_t code, const std::string& problem = {});

private:
    // Announces the level the pin has after a set, as the board keeps it: the one asked for, or
    // after a failure the one it had (nothing while that is unknown).
    void report_pin(chip_tools::errcode::errcode_t code, std::optional<bool> level,
                    void (CommonController::*changed)(bool));

    korvan::Stand* stand_;
    BenchConfiguration configuration_;
};

} // namespace korvan::controller
