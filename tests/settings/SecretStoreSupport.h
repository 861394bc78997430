#pragma once

#include "settings/SecretStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

// Tests that need a real secret store: scripts/test runs them in a private
// D-Bus session with gnome-keyring unlocked. Run by hand without one, they
// skip, unless TESSARO_REQUIRE_SECRET_STORE=1 turns the skip into a failure,
// so that a test run that should have a store cannot pass without it.
namespace tessaro::test {

// A service name of the tests' own, so that a run by hand in a desktop
// session never touches the program's real entry.
inline const QString kTestSecretService = QStringLiteral("Tessaro test");

// The entry of the running test, named after it: tests run side by side in
// one store must not see each other's entries.
inline QString RunningTestAccount()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test ? QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') +
                      QString::fromUtf8(test->name())
                : QStringLiteral("EditKeyText");
}

inline settings::SecretStore TestSecretStore(const QString& account = RunningTestAccount())
{
    return settings::SecretStore(kTestSecretService, account, std::chrono::seconds(60));
}

// Whether a store answers: one write and one erase of an entry of its own.
inline const settings::SecretStoreResult& SecretStoreProbe()
{
    static const settings::SecretStoreResult probe = [] {
        const settings::SecretStore store = TestSecretStore(QStringLiteral("probe"));
        settings::SecretStoreResult written = store.Write("probe");
        if (written.ok()) {
            (void)store.Erase();
        }
        return written;
    }();
    return probe;
}

inline bool SecretStoreRequired()
{
    const char* required = std::getenv("TESSARO_REQUIRE_SECRET_STORE");
    return required && std::string(required) == "1";
}

} // namespace tessaro::test

// Skips the test (or fails it, when a store is required) without a store.
#define TESSARO_NEED_SECRET_STORE()                                                                \
    do {                                                                                           \
        const auto& probe_ = ::tessaro::test::SecretStoreProbe();                                  \
        if (!probe_.ok()) {                                                                        \
            if (::tessaro::test::SecretStoreRequired()) {                                          \
                FAIL() << "no secret store answers, and TESSARO_REQUIRE_SECRET_STORE=1: "          \
                       << probe_.detail;                                                           \
            }                                                                                      \
            GTEST_SKIP() << "no secret store answers (" << probe_.detail                           \
                         << "); scripts/test runs this in a private D-Bus session with "           \
                            "gnome-keyring";                                                       \
        }                                                                                          \
    } while (false)
