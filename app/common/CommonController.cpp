#include "common/CommonController.hpp"

#include <korvan/Stand.hpp>

namespace korvan::controller {

using chip_tools::errcode::errcode_t;
using chip_tools::errcode::success;

CommonController::CommonController(QObject* parent)
    : QObject(parent), stand_(korvan::Stand::instance()),
      configuration_([](korvan::Stand& stand) { return stand.configure(); })
{
}

void CommonController::set_configuration(BenchConfiguration configuration)
{
    configuration_ = std::move(configuration);
}

korvan::Stand* CommonController::stand() const { return stand_; }

QString CommonController::reason(errcode_t code, const std::string& problem)
{
    const QString text = code_text(code);
    return problem.empty() ? text : text + "\n" + QString::fromStdString(problem);
}

QString CommonController::code_text(errcode_t code)
{
    if (code == chip_tools::errcode::couldnt_connect)
        return tr("couldn't connect");
    return QString::fromUtf8(chip_tools::errcode::err_to_str(code).c_str());
}

void CommonController::configure()
{
    // The code's text first, as it always was, then what exactly was refused.
    if (const errcode_t code = configuration_(*stand_))
        Q_EMIT config_failed(reason(code, stand_->configuration_problem()));
    else
        Q_EMIT config_success();
}

void CommonController::set_connection()
{
    if (const errcode_t code = stand_->connect())
        Q_EMIT io_error(reason(code));
    else
        Q_EMIT connected();
}

void CommonController::disconnect() {}

void CommonController::write_register(unsigned char command, unsigned int data)
{
    unsigned int read = 0;
    if (const errcode_t code = stand_->write_register(command, data, read))
        Q_EMIT io_error(reason(code));
    else
        Q_EMIT update_register(command, read);
}

void CommonController::read_register(unsigned char command)
{
    unsigned int value = 0;
    if (const errcode_t code = stand_->read_register(command, value))
        Q_EMIT io_error(reason(code));
    else
        Q_EMIT update_register(command, value);
}

void CommonController::set_pwdn(bool state)
{
    const errcode_t code = stand_->board.set_pwdn(state);
    report_pin(code, stand_->board.pins().pwdn, &CommonController::pwdn_changed);
}

void CommonController::set_direct(bool state)
{
    const errcode_t code = stand_->board.set_direct(state);
    report_pin(code, stand_->board.pins().direct, &CommonController::direct_changed);
}

BoardSnapshot CommonController::board_snapshot() const
{
    korvan::EvalBoard& board = stand_->board;
    const korvan::EvalBoard::Pins pins = board.pins();
    return {board.is_open(), board.connections(), board.firmware_id(), pins.pwdn, pins.direct};
}

BenchSnapshot CommonController::snapshot() const
{
    BenchSnapshot bench;
    bench.board = board_snapshot();
    bench.generator = generator_state();
    bench.multimeter = multimeter_state();
    return bench;
}

korvan::Stand::InstrumentState CommonController::generator_state() const
{
    return stand_->generator_state();
}

korvan::Stand::InstrumentState CommonController::multimeter_state() const
{
    return stand_->multimeter_state();
}

void CommonController::report_pin(errcode_t code, std::optional<bool> level,
                                  void (CommonController::*changed)(bool))
{
    if (code != success)
        Q_EMIT io_error(reason(code));
    if (level)
        Q_EMIT(this->*changed)(*level);
}

} // namespace korvan::controller
