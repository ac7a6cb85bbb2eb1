#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace korvan::gui {

// What the empty tab area shows while the bench is not connected: what is going on, and a
// "Connect" button to run the connect sequence again ("Reconnect" while connected).
class ConnectPanel : public QWidget {
    Q_OBJECT

public:
    explicit ConnectPanel(QWidget* parent = nullptr);

    void show_connecting(const QString& stage);
    void show_not_connected(const QString& reason);
    // The button's text: "Reconnect" while the bench is connected, else "Connect".
    void set_connected(bool connected);
    // The same, for another place that offers the connect.
    static QString connect_text(bool connected);

Q_SIGNALS:
    void connect_requested();

private:
    QLabel* message_;
    QPushButton* connect_button_;
};

} // namespace korvan::gui
