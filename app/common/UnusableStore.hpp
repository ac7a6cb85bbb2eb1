#pragma once

#include <QString>

namespace korvan::gui {

// Run once at start-up, before anything reads the settings. A store that may not be written
// (see why_not_writable) or that holds no settings (bytes that are not text, lines that are
// neither "[section]" nor "key=value", more than any store grows to) is moved aside as
// <store>.bad-<local time>, only its name, never what a link leads to, so that the session
// starts from the defaults and saves a new one. One that cannot be moved is refused for the
// session. What the user is told, or empty when the store is fine.
QString set_aside_unusable_store();

} // namespace korvan::gui
