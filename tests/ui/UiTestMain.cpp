// Runs the widget tests inside one application on the offscreen platform.
// Every test starts with an empty registry file of its own and its own entry
// in the tests' service of the secret store, so that no test sees what
// another saved, and a run by hand never touches the user's settings.
#include "tests/common/TempDir.h"
#include "tests/settings/SecretStoreSupport.h"

#include "ui/TessaroApplication.h"
#include "ui/WindowSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

class FreshSettings final : public ::testing::EmptyTestEventListener
{
public:
    explicit FreshSettings(std::filesystem::path file) : m_file(std::move(file)) {}

    void OnTestStart(const ::testing::TestInfo&) override
    {
        std::filesystem::remove(m_file);
        ::setenv("TESSARO_REGISTRY", m_file.c_str(), 1);
        tessaro::ui::WindowSettings::UseSavedKeyStore(
            tessaro::settings::SavedKeyStore(std::string(tessaro::settings::kDefaultMaskingKeyText),
                                             tessaro::test::TestSecretStore()));
    }

private:
    std::filesystem::path m_file;
};

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tessaro::ui::TessaroApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const tessaro::test::TempDir registryDir;
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new FreshSettings(registryDir / "registry.reg"));
    return RUN_ALL_TESTS();
}
