#include "shell/NetworkServing.hpp"

#include "serve/BoardInstrument.hpp"
#include "serve/NetworkServer.hpp"
#include "serve/ServeOptions.hpp"

#include <korvan/Stand.hpp>

#include <QMetaObject>

namespace korvan::controller {

NetworkServing::NetworkServing(QObject* parent) : CommonController(parent) {}

NetworkServing::~NetworkServing() { stop(); }

QString NetworkServing::start(const QString& where, const std::string& board_id)
{
    stop();
    std::string address;
    std::uint16_t port = 0;
    if (const auto problem =
            korvan::serve::parse_listen_address(where.trimmed().toStdString(), address, port))
        return QString::fromStdString(*problem);
    auto board = std::make_unique<korvan::serve::BoardInstrument>(*stand(), board_id);
    auto server = std::make_unique<korvan::serve::NetworkServer>(
        board->commands(), [](const std::string&) {},
        // From the clients' threads: the text is made again on the GUI thread.
        [this](std::size_t) {
            QMetaObject::invokeMethod(this, &NetworkServing::announce, Qt::QueuedConnection);
        });
    if (const std::string why = server->start(address, port); !why.empty())
        return QString::fromStdString(why);
    where_ = QString::fromStdString(address) + QLatin1Char(':') + QString::number(server->port());
    board_ = std::move(board);
    server_ = std::move(server);
    announce();
    return {};
}

void NetworkServing::stop()
{
    if (!server_)
        return;
    server_->stop();
    server_.reset();
    board_.reset();
    announce();
}

bool NetworkServing::serving() const { return server_ != nullptr; }

QString NetworkServing::status_text() const
{
    if (!server_)
        return {};
    const auto clients = static_cast<int>(server_->clients());
    return tr("Serving on %1, %2 %3")
        .arg(where_)
        .arg(clients)
        .arg(clients == 1 ? tr("client") : tr("clients"));
}

void NetworkServing::announce() { Q_EMIT status_changed(status_text()); }

} // namespace korvan::controller
