// Options of a run: time stamps, sizes a header cannot record, the key text
// and the scratch directory.
// Each test runs the file job over temporary directories, scripted through
// the host, and asserts the files on disk and the rows left in the list.

#include "container/format/QavFormat.h"
#include "container/job/FileJob.h"
#include "engine/KeyMaterial.h"
#include "platform/Cp932.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/FileJobFixtures.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::EncryptOne;
using tessaro::test::kSourceTime;
using tessaro::test::ListDir;
using tessaro::test::Names;
using tessaro::test::RandomBytes;
using tessaro::test::ReadAtLeast;
using tessaro::test::RunJob;
using tessaro::test::ScriptedHost;
using tessaro::test::SetTimes;
using tessaro::test::StatOf;
using tessaro::test::TempDir;
using tessaro::test::WithKey;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Time stamps.

TEST(TimeStamp, RestoredOnlyWhenAskedWithHeaderAndWithoutCompression)
{
    // The expected result for each pair of settings: the source's times come back only when they
    // are asked for and the container has a header. The third case asks for them but has no
    // header, so it expects the times not to be restored.
    struct Case
    {
        bool timeStamp;
        bool noHeader;
        bool restored;
    };
    const Case cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.timeStamp) + std::to_string(c.noHeader));
        TempDir dir;
        const auto source = dir.Write("t.txt", RandomBytes(10, 13));
        // Set before the encryption, so that this is the time the run finds on the source. It lies
        // years in the past, so an output stamped with the time of the run cannot match it.
        SetTimes(source, kSourceTime);
        JobSettings settings = WithKey("secret");
        settings.CBNoHeader = c.noHeader;
        const auto container = EncryptOne(source, settings);
        fs::remove(source);
        ScriptedHost host;
        // Decryption starts from the encryption's settings, key and CBNoHeader included.
        // CBTimeStamp is set after that, so it differs between the cases on the decrypting side
        // only.
        host.settings = settings;
        host.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
        host.settings.CBTimeStamp = c.timeStamp;
        host.Register(container);
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
        // With a header the stored name "t.txt" comes back; without one the output is named after
        // the container, "t.QAV" less its extension.
        const auto output = dir / (c.noHeader ? "t" : "t.txt");
        const struct stat st = StatOf(output);
        EXPECT_EQ(st.st_mtime == kSourceTime, c.restored);
        EXPECT_EQ(st.st_atime == kSourceTime, c.restored);
    }
}

// ---------------------------------------------------------------------------
// Sizes a header cannot record.

TEST(LargeFiles, TwoGibibytesAndMoreAreRefusedWithHeader)
{
    TempDir dir;
    const auto big = dir / "big.img";
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // 2^31 + 1 = 2147483649 bytes, one more than 2 GiB.
        ASSERT_EQ(::ftruncate(fd, (off_t(1) << 31) + 1), 0); // sparse
        ::close(fd);
    }
    const auto small = dir.Write("small.txt", RandomBytes(10, 14));
    ScriptedHost host;
    host.settings.RadioDelete =
        tessaro::container::RemovalChoice::Wipe; // must not matter: nothing is removed
    // The refused file comes first, so the container made of small.txt shows that the run goes on
    // after a refusal.
    host.Register(big);
    host.Register(small);
    ::testing::internal::CaptureStdout();
    // Wiping small.txt prints to standard output; the capture keeps that out of the test's log.
    EXPECT_EQ(RunJob(host), FileJobResult::Done);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find(big.native()), std::string::npos);
    EXPECT_EQ(host.messages[0].caption, "ﾌｧｲﾙサイズエラー");
    EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{big});
    // small.txt was encrypted and then removed, as RadioDelete asks, while big.img has no
    // container beside it.
    EXPECT_EQ(ListDir(dir.path()), (Names{"big.img", "small.QAV"}));
    EXPECT_EQ(fs::file_size(big), (uintmax_t(1) << 31) + 1);
}

// ---------------------------------------------------------------------------
// The key text is taken as its CP932 bytes.

TEST(KeyText, JapaneseKeyTextIsTakenAsCp932)
{
    TempDir dir;
    const auto container = EncryptOne(dir.Write("k.txt", {1, 2, 3}), WithKey("鍵ｶｷﾞ"));
    tessaro::engine::KeyMaterial key;
    // The key text spelled out in CP932: 鍵 is 8C AE, and the half-width ｶ, ｷ and ﾞ are B6, B7 and
    // DE. That makes five bytes, where UTF-8 would give twelve.
    ASSERT_EQ(tessaro::engine::MakeKeyMaterial(tessaro::engine::KeyInputMethod::NormalText,
                                               "\x8C\xAE\xB6\xB7\xDE", "", key),
              tessaro::engine::KeyMaterialResult::Ok);
    tessaro::engine::KeyCheck check;
    tessaro::engine::MakeKeyCheck(key, check);
    std::vector<uint8_t> raw;
    ASSERT_TRUE(ReadAtLeast(container, qav::kFixedHeaderSize, raw));
    // Bytes 9 and 10 of the container must equal the check computed from those five bytes; a key
    // taken as UTF-8 would be made from different input.
    EXPECT_EQ(raw[9], check[0]);
    EXPECT_EQ(raw[10], check[1]);
}

} // namespace
