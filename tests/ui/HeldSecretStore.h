#pragma once

// The secret store held still with SIGSTOP, to play a store that answers
// late or not at all. Only a store of the test's own may be held: a test
// program whose tests do so is built with PRIVATE_SECRET_STORE
// (tests/ui/CMakeLists.txt), which runs each of them in a D-Bus session and
// gnome-keyring of its own and says so in TESSARO_OWN_SECRET_STORE. Held in a
// session that other tests share, the store would stall them, and their
// releases would let go of it.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tessaro::test {

// The process of the secret store on the session bus, when it is the test's own.
inline std::optional<uint> OwnSecretStorePid()
{
    const char* own = std::getenv("TESSARO_OWN_SECRET_STORE");
    if (own == nullptr || std::strcmp(own, "1") != 0) {
        ADD_FAILURE() << "the store is held only where each test has its own: run the test "
                         "through ctest, in a program built with PRIVATE_SECRET_STORE";
        return std::nullopt;
    }
    const auto reply = QDBusConnection::sessionBus().interface()->servicePid(
        QStringLiteral("org.freedesktop.secrets"));
    if (!reply.isValid()) {
        return std::nullopt;
    }
    return reply.value();
}

// Holds the store still while it lives, or until released.
class HeldSecretStore
{
public:
    explicit HeldSecretStore(uint pid) : m_pid(pid) { ::kill(pid_t(m_pid), SIGSTOP); }
    ~HeldSecretStore() { Release(); }
    HeldSecretStore(const HeldSecretStore&) = delete;
    HeldSecretStore& operator=(const HeldSecretStore&) = delete;

    void Release()
    {
        if (!m_released) {
            ::kill(pid_t(m_pid), SIGCONT);
            m_released = true;
        }
    }

private:
    uint m_pid;
    bool m_released = false;
};

} // namespace tessaro::test
