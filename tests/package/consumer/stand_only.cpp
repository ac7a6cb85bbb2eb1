// The library alone, no simulator, as a program for the real board links it: korvan::stand
// must bring C++17 by itself.
#include <korvan/Stand.hpp>

bool stand_only_connected() { return korvan::Stand::instance()->check_connection(); }
