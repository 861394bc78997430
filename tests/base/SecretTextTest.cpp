// Wiping secrets: every byte a buffer holds is overwritten, and a buffer that
// shares its storage overwrites only its own copy (the key field keeps the
// text the window gave it).
#include "base/SecretText.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <string>
#include <vector>

using tessaro::base::ClearSecret;
using tessaro::base::WipeSecret;

namespace {

TEST(WipeSecret, OverwritesEveryElementAndKeepsTheSize)
{
    QByteArray bytes("key text");
    WipeSecret(bytes);
    EXPECT_EQ(bytes, QByteArray(8, '\0'));

    QString text = QStringLiteral("鍵のテキスト");
    WipeSecret(text);
    EXPECT_EQ(text, QString(6, QChar(0)));

    std::vector<uint16_t> words = {0x1234, 0xFFFF, 1};
    WipeSecret(words);
    EXPECT_EQ(words, std::vector<uint16_t>(3, 0));
}

TEST(WipeSecret, ASharedBufferOverwritesOnlyItsOwnCopy)
{
    const QString kept = QStringLiteral("secret");
    QString copy = kept; // shares the storage of `kept`
    WipeSecret(copy);
    EXPECT_EQ(copy, QString(6, QChar(0)));
    EXPECT_EQ(kept, QStringLiteral("secret"));

    const QByteArray keptBytes("secret");
    QByteArray copyBytes = keptBytes;
    WipeSecret(copyBytes);
    EXPECT_EQ(copyBytes, QByteArray(6, '\0'));
    EXPECT_EQ(keptBytes, QByteArray("secret"));
}

TEST(ClearSecret, OverwritesTheWholeCapacityAndEmpties)
{
    std::string text(100, 'k');
    text.resize(3);
    const char* storage = text.data();
    const size_t capacity = text.capacity();
    ClearSecret(text);
    EXPECT_TRUE(text.empty());
    ASSERT_EQ(text.data(), storage); // the same storage, now cleared
    EXPECT_TRUE(std::all_of(storage, storage + capacity, [](char c) { return c == 0; }));
}

} // namespace
