#pragma once

#include <string>

namespace korvan::gui {

// What the register-file readers share: a bad line is reported by its number, what is wrong
// and a quote of it.

std::string trimmed(const std::string& text);

// The text in quotes, cut to its first 80 characters ("..." marks the cut): the message goes
// into a box, which a line of megabytes would freeze.
std::string quoted(const std::string& text);

// "line N: "
std::string line_prefix(int number);

// A register named by a second line of the same file: which one it keeps is anyone's guess.
std::string named_twice(int number, const std::string& name, int first);

} // namespace korvan::gui
