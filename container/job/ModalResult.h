#pragma once

namespace tessaro::container {

// The modal results of message boxes and dialogs, numbered as the windows
// number them: a button with one closes its box or dialog with it.
enum ModalResult : int
{
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

} // namespace tessaro::container
