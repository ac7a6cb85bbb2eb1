#include "shell/ConnectFailureText.hpp"

#include "common/CommonController.hpp"

#include <korvan/Stand.hpp>

#include <QCoreApplication>

namespace korvan::controller {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("ConnectFailure", text); }

QString board_help(const korvan::Stand& stand)
{
    return tr("Check:\n"
              "\u2022 the USB cable, and that the board has power;\n"
              "\u2022 that you may open the board: the udev rule, see \"With a real board\" in "
              "the README;\n"
              "\u2022 the firmware file %1 (HexfileName in the configuration);\n"
              "\u2022 or start korvan --simulate to try the program without a board.")
        .arg(QString::fromStdString(stand.board.firmware_file()));
}

QString instrument_help()
{
    return tr("Check that the instrument is on and on the network, and its Address, Port and "
              "Timeout in the configuration (IsUsed=\"0\" leaves it out of the bench, "
              "CheckErrors=\"0\" stops asking it *IDN? and its errors); or start korvan "
              "--simulate to try the program with simulated instruments.");
}

} // namespace

QString connect_failure_text(chip_tools::errcode::errcode_t code, korvan::Stand& stand)
{
    QString text = CommonController::code_text(code);
    const std::string cause = stand.connect_problem();
    if (cause.empty())
        return text;
    text += QLatin1Char('\n') + QString::fromStdString(cause) + QStringLiteral("\n\n");
    return text + (stand.board.connect_problem().empty() ? instrument_help() : board_help(stand));
}

} // namespace korvan::controller
