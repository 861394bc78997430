// Without a secret store: a session bus that is not there, and one that
// takes the connection but never answers. Each case runs in a child process
// of its own, because the D-Bus connection of a process is made once. The
// key text is not saved, the caller gets the distinct result, the registry
// part is done all the same, and nothing waits for longer than the limit.
#include "settings/SavedKey.h"

#include "tests/common/ChildProcess.h"
#include "tests/common/TempDir.h"

#include "platform/Registry.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>

using namespace tessaro::settings;
using tessaro::platform::Registry;
using tessaro::test::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kKeys = "\\Software\\HarrowbyWorks\\Tessaro\\Keys";

// In a child: save and load with the session bus at `busAddress`, and write
// what came of it to `report`, one "name=value" a line.
int SaveAndLoad(const std::string& busAddress, const fs::path& registry, const fs::path& report)
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
    int argc = 1;
    char name[] = "no-secret-store";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const SavedKeyStore store(std::string(kDefaultMaskingKeyText),
                              SecretStore(QStringLiteral("Tessaro test"),
                                          QStringLiteral("EditKeyText"),
                                          std::chrono::milliseconds(1500)));
    std::ofstream out(report);
    {
        Registry reg(registry);
        const SavedKeySave saved = store.Save(reg, kKeys, true, "the key text", "/tmp/key.bin");
        out << "save=" << int(saved.outcome) << "\n";
        out << "saveDetail=" << (saved.secretStoreDetail.empty() ? "empty" : "given") << "\n";
        out << "timedOut=" << (saved.secretStoreDetail.find("did not answer") != std::string::npos)
            << "\n";
    }
    {
        Registry reg(registry);
        const SavedKeySave erased = store.Save(reg, kKeys, false, "", "");
        out << "erase=" << int(erased.outcome) << " erasing=" << erased.erasing << "\n";
    }
    {
        Registry reg(registry);
        const SavedKeySave saved = store.Save(reg, kKeys, true, "the key text", "/tmp/key.bin");
        (void)saved;
        const SavedKeyLoad load = store.Load(reg, kKeys);
        out << "loadStore=" << int(load.secretStore.status) << "\n";
        out << "loadError=" << load.registryError.has_value() << "\n";
        out << "keyText=" << load.keyText << "\n";
        out << "keyFile=" << load.keyFile << "\n";
    }
    return out.good() ? 0 : 3;
}

std::string Report(const fs::path& report)
{
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ExpectNoStoreReport(const std::string& report)
{
    EXPECT_NE(report.find("save=2\n"), std::string::npos) << report; // NoSecretStore
    EXPECT_NE(report.find("saveDetail=given\n"), std::string::npos) << report;
    EXPECT_NE(report.find("erase=2 erasing=1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("loadStore=2\n"), std::string::npos) << report; // Unavailable
    EXPECT_NE(report.find("loadError=0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("keyText=\n"), std::string::npos) << report;
    EXPECT_NE(report.find("keyFile=/tmp/key.bin\n"), std::string::npos) << report;
}

TEST(NoSecretStore, BusNotThere)
{
    TempDir dir;
    const std::string bus = "unix:path=" + (dir / "no-bus-here").string();
    const auto end = tessaro::test::InChild(
        [&] { return SaveAndLoad(bus, dir / "registry.reg", dir / "report.txt"); });
    ASSERT_EQ(end.signal, 0);
    ASSERT_EQ(end.exitCode, 0);
    const std::string report = Report(dir / "report.txt");
    ExpectNoStoreReport(report);
    EXPECT_NE(report.find("timedOut=0\n"), std::string::npos) << report;
}

TEST(NoSecretStore, BusThatNeverAnswersRunsIntoTheTimeLimit)
{
    TempDir dir;
    const fs::path socketPath = dir / "silent-bus";
    // A socket that takes connections into its backlog and never reads them.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.native().size(), sizeof address.sun_path);
    strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    const std::string bus = "unix:path=" + socketPath.string();
    const auto end = tessaro::test::InChild(
        [&] { return SaveAndLoad(bus, dir / "registry.reg", dir / "report.txt"); });
    ::close(listener);
    ASSERT_EQ(end.signal, 0);
    ASSERT_EQ(end.exitCode, 0);
    const std::string report = Report(dir / "report.txt");
    ExpectNoStoreReport(report);
    EXPECT_NE(report.find("timedOut=1\n"), std::string::npos) << report;
}

TEST(NoSecretStore, NoApplicationObjectIsUnavailableNotAHang)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    std::string secret = "x";
    const SecretStoreResult read = SecretStore().Read(secret);
    EXPECT_EQ(read.status, SecretStoreStatus::Unavailable);
    EXPECT_EQ(secret, "");
}

} // namespace
