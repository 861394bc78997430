#pragma once

#include "settings/SecretStore.h"

#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <functional>

class QWidget;

// The window while the secret store works on the saved key: the store may
// ask the user for a keyring's password in a prompt of its own, and that
// takes as long as the user takes. The window keeps painting, takes no input
// meanwhile, and after a moment a small box says what it waits for, with
// "中止" to give up (the key text is then not saved, and the user is told).
namespace tessaro::ui {

class KeyStoreWait final : public settings::SecretStoreWaiter
{
public:
    explicit KeyStoreWait(QWidget& window);
    ~KeyStoreWait() override;

    void Begin(std::function<void()> giveUp) override;
    void End() override;

    // The box, while it is shown (for tests).
    QProgressDialog* Box() const { return m_box; }

    // How long a call runs before the box appears.
    static constexpr int kBoxDelayMs = 700;

private:
    void ShowBox();

    QWidget& m_window;
    std::function<void()> m_giveUp;
    QTimer m_delay;
    QPointer<QProgressDialog> m_box;
    bool m_wasEnabled = true;
};

} // namespace tessaro::ui
