#include "registers/SpiScript.hpp"

#include <algorithm>

namespace korvan::gui {

QString spi_script(const std::vector<korvan::SpiExchange>& exchanges, const RegisterNames& names,
                   const QDateTime& recorded)
{
    QString script = QStringLiteral("-- Recorded from the SPI log of the korvan bench, %1.\n"
                                    "local s = Stand.new()\n")
                         .arg(recorded.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    const auto named = [&names](unsigned command) {
        return std::any_of(names.begin(), names.end(),
                           [command](const auto& entry) { return entry.first == command; });
    };
    const korvan::SpiExchange* previous = nullptr;
    for (const korvan::SpiExchange& exchange : exchanges) {
        // A write with read-back sends the same word twice in a row; the script writes it once.
        const bool repeated =
            previous && !previous->read && !exchange.read && previous->sent == exchange.sent;
        previous = &exchange;
        const unsigned command = spi_command(exchange.sent);
        if (exchange.read || repeated || command == SELECT_COMMAND || !named(command))
            continue;
        // One pass over the pattern, so a name holding "%1" stays as it is.
        script += QStringLiteral("s:write_register(%1, 0x%2)  -- %3\n")
                      .arg(QString::number(command),
                           QString::number(spi_data(exchange.sent), 16).toUpper(),
                           register_name(names, command));
    }
    return script;
}

} // namespace korvan::gui
