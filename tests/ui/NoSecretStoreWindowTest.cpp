// The window without a secret store: the program's session bus address
// points where no bus listens, before anything in it has used the bus. The key text cannot be kept:
// one message says so, and the close goes on with everything else saved.
#include "UiTestSupport.h"
#include "tests/settings/SecretStoreSupport.h"

#include "platform/Registry.h"
#include "ui/KeyPage.h"
#include "ui/MainForm.h"
#include "ui/WindowSettings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>

#include <cstdlib>
#include <vector>

using tessaro::platform::Registry;
using tessaro::ui::MessageBox;
using tessaro::ui::TMainForm;

namespace {

// Message boxes are answered with OK and recorded, so that one that should
// not come fails the test instead of waiting for a hand.
struct AnsweredBoxes : tessaro::test::MessageBoxGuard
{
    AnsweredBoxes()
    {
        for (int i = 0; i < 4; ++i) {
            tessaro::ui::MessageBox::AnswerNext(QMessageBox::Ok);
        }
    }
};

struct NoStoreCase
{
    const char* name;
    bool keep;
    QString keyText;
    bool told;
};

TEST(WindowWithoutSecretStore, TheKeyTextIsNotSavedTheUserIsToldAndTheCloseGoesOn)
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessaro-no-bus", 1);
    ASSERT_FALSE(tessaro::test::SecretStoreProbe().ok()) << "a secret store answers";
    const NoStoreCase cases[] = {
        {"a key text to keep", true, QStringLiteral("secret"), true},
        {"nothing to keep but the key file name", true, QString(), false},
        {"an erasure", false, QStringLiteral("secret"), false},
    };
    for (const NoStoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        AnsweredBoxes boxes;
        TMainForm w;
        w.show();
        EXPECT_TRUE(MessageBox::Recorded().empty());
        w.KeyPageWidget().CBKeySave->setChecked(c.keep);
        w.KeyPageWidget().EditKeyText->setText(c.keyText);
        w.KeyPageWidget().EditKeyFile->setText(QStringLiteral("/keys/key.bin"));
        EXPECT_TRUE(w.close());
        EXPECT_FALSE(w.isVisible());
        // At a start after a close that kept the key, the saved key text
        // could not be read either: that box may come too.
        std::vector<tessaro::widgets::ShownMessage> atClose;
        for (const auto& box : MessageBox::Recorded()) {
            if (box.text != tessaro::ui::kKeyTextNotReadText) {
                atClose.push_back(box);
            }
        }
        if (c.told) {
            ASSERT_EQ(atClose.size(), 1u);
            EXPECT_EQ(atClose[0].text, tessaro::ui::kKeyTextNotSavedText);
            EXPECT_EQ(atClose[0].caption, "Tessaro");
            EXPECT_EQ(atClose[0].icon, QMessageBox::Warning);
            // The detail says why in the program's language, not the store's English.
            EXPECT_TRUE(atClose[0].detailedText.contains(QStringLiteral("鍵の保存先")))
                << atClose[0].detailedText.toStdString();
        } else {
            EXPECT_TRUE(atClose.empty());
        }
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(tessaro::ui::kKeysKey, false).ok());
        EXPECT_EQ(reg.ReadInteger("KeyTextLen").value_or(-1), 0);
        EXPECT_EQ(reg.ReadInteger("KeyFileLen").value_or(-1), c.keep ? 13 : 0);
        ASSERT_TRUE(reg.OpenKey(tessaro::ui::kSettingsKey, false).ok());
        EXPECT_EQ(reg.ReadBool("cbKeySave").value_or(!c.keep), c.keep);
    }
}

} // namespace
