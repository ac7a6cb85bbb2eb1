// A bare Qt window that ends at its first paint: the yardstick of the window's start-up.

#include "EndAfterPaint.hpp"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    EndAfterPaint end([](const QWidget&) { return true; });
    QWidget window;
    window.show();
    return QApplication::exec();
}
