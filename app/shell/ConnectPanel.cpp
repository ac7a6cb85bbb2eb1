/*
 * Shows one centred message above one button, and leaves the connecting itself to whoever listens
 * to connect_requested. The two show_ methods set the message and whether the button can be
 * pressed, while set_connected changes only the button's text. A caller that ends a connect
 * therefore picks the calls it needs, as neither kind does the other's work.
 */
#include "shell/ConnectPanel.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvan::gui {

ConnectPanel::ConnectPanel(QWidget* parent)
    : QWidget(parent), message_(new QLabel(this)),
      connect_button_(new QPushButton(connect_text(false), this))
{
    setObjectName("connect_panel_");
    message_->setObjectName("connect_message_");
    connect_button_->setObjectName("connect_button_");
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(message_);
    layout->addWidget(connect_button_, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(connect_button_, &QPushButton::clicked, this, &ConnectPanel::connect_requested);
}

void ConnectPanel::show_connecting(const QString& stage)
{
    // The dots are added here, so a stage is passed without them.
    message_->setText(stage + QStringLiteral("..."));
    // Stays disabled until show_not_connected; set_connected does not enable it again.
    connect_button_->setEnabled(false);
}

void ConnectPanel::show_not_connected(const QString& reason)
{
    message_->setText(tr("The bench is not connected: %1").arg(reason));
    connect_button_->setEnabled(true);
}

void ConnectPanel::set_connected(bool connected)
{
    connect_button_->setText(connect_text(connected));
}

QString ConnectPanel::connect_text(bool connected)
{
    return connected ? tr("Reconnect") : tr("Connect");
}

} // namespace korvan::gui
