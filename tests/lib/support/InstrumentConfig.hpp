#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <string>

// The element of a used instrument named name at 127.0.0.1:port.
inline boost::property_tree::ptree instrument_config(const std::string& name, std::uint16_t port,
                                                     unsigned timeout_ms = 2000)
{
    boost::property_tree::ptree tree;
    boost::property_tree::ptree& element = tree.put_child(name, {});
    element.put("<xmlattr>.IsUsed", 1);
    element.put("Address", "127.0.0.1");
    element.put("Port", port);
    element.put("Timeout", timeout_ms);
    return tree;
}
