#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace korvan::gui {

// What the empty tab area shows while the bench is not connected: what is going on, and a
// "Connect" button to run the connect sequence again.
class ConnectPanel : public QWidget {
    Q_OBJECT

public:
    explicit ConnectPanel(QWidget* parent = nullptr);

    void show_connecting(const QString& stage);
    void show_not_connected(const QString& reason);

Q_SIGNALS:
    void connect_requested();

private:
    QLabel* message_;
    QPushButton* connect_button_;
};

} // namespace korvan::gui
