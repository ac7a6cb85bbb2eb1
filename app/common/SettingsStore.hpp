#pragma once

#include <QSettings>
#include <QString>

namespace korvan::gui {

// The program's settings: one file, read and written by every part of the window through an
// object of its own. The file is judged before Qt opens it, as every file the programs write in
// place is (why_not_writable): a refused store is neither read nor written, and the object
// keeps what it is given for this session only. Before an object writes the store, as it goes,
// it removes what saves cut short at their rename left beside it.
class SettingsStore : public QSettings {
public:
    SettingsStore();
    ~SettingsStore() override;

    // Why the store was not opened; empty when it was.
    const QString& why_refused() const;

    // Where the store lies: <organization>/<application>.conf under $XDG_CONFIG_HOME
    // (~/.config), where Qt keeps a program's settings, unless use_file says otherwise.
    static QString file();
    // Where the store lies from now on, judged afresh.
    static void use_file(const QString& path);
    // Keeps every object from now on off the store, for why (which follows the store's name).
    static void refuse_for_this_session(const QString& why);

private:
    explicit SettingsStore(const QString& why_refused);

    const QString why_refused_;
};

} // namespace korvan::gui
