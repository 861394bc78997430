#pragma once

namespace tessaro::base {

// A pass of pending events, for code that works or waits long on the thread
// that runs them: the window stays painted and its cancel command answers.
// The stream processor asks it of its host, the helper that waits for the
// disk of whoever waits.
class EventPump
{
public:
    virtual ~EventPump() = default;
    virtual void ProcessEvents() = 0;
};

} // namespace tessaro::base
