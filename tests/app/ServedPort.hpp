#pragma once

#include "shell/NetworkServing.hpp"

#include <QString>

#include <gtest/gtest.h>

#include <cstdint>

// The port a window's network serving listens on, read from its status line; serving was
// started on "127.0.0.1:0", so the system chose it.
inline std::uint16_t served_port(const korvan::controller::NetworkServing& serving)
{
    const QString text = serving.status_text();
    const QString prefix = "Serving on 127.0.0.1:";
    EXPECT_TRUE(text.startsWith(prefix)) << text.toStdString();
    return static_cast<std::uint16_t>(
        text.mid(prefix.size(), text.indexOf(',') - prefix.size()).toUInt());
}
