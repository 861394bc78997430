#pragma once

#include <functional>

namespace tessaro::container {

// Lets pending events run and tells whether the cancel command has been given
// meanwhile. Every long step of a run (compressing, comparing, checking,
// wiping, expanding) asks it now and then and stops when it says so.
using CancelCheck = std::function<bool()>;

} // namespace tessaro::container
