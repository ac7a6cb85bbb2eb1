#pragma once

#include "common/CommonController.hpp"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

namespace korvan::serve {
class BoardInstrument;
class NetworkServer;
} // namespace korvan::serve

namespace korvan::controller {

// The window's "Serve over the network": the board as an SCPI instrument on raw TCP while the
// window runs, the same commands korvan-serve answers. Remote clients go through the bench as
// the tabs do, so the SPI log shows what they write.
class NetworkServing : public CommonController {
    Q_OBJECT

public:
    explicit NetworkServing(QObject* parent = nullptr);
    // Stops serving.
    ~NetworkServing() override;

    // Starts serving on where, "ADDR:PORT" (port 0: one the system picks), the board named
    // board_id in *IDN?; why not, or empty.
    QString start(const QString& where, const std::string& board_id);
    void stop();
    bool serving() const;
    // "Serving on 127.0.0.1:5025, 1 client"; empty while not serving.
    QString status_text() const;

Q_SIGNALS:
    // On the GUI thread, whenever status_text() changes.
    void status_changed(const QString& text);

private:
    void announce();

    std::unique_ptr<korvan::serve::BoardInstrument> board_;
    std::unique_ptr<korvan::serve::NetworkServer> server_;
    QString where_;
};

} // namespace korvan::controller
