// tessaro-cli run as a user's script would run it: real processes over
// temporary directories, checking files on disk, messages and exit statuses.
#include "ProgramRun.h"
#include "ShimRun.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"
#include "tests/engine/GoldenCbcStream.h"
#include "tests/engine/TestHex.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <set>

using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::ReadAtLeast;
using tessaro::test::TempDir;
using tessaro::test::WithShim;

namespace {

using Outcome = tessaro::test::ProgramOutcome;

void WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
            return;
        }
        done += size_t(n);
    }
}

// Prepares the child process just before the program starts (limits,
// environment, user).
using ChildSetup = std::function<void()>;

// Runs `program` (tessaro-cli unless another copy is named) with `args`, `input` on standard input,
// in `cwd`, without a controlling terminal.
Outcome RunCli(const std::vector<std::string>& args, const std::string& input,
               const std::filesystem::path& cwd, const std::filesystem::path& program = TESSARO_CLI,
               const ChildSetup& setup = {})
{
    std::vector<std::string> argv{program.native()};
    argv.insert(argv.end(), args.begin(), args.end());
    return tessaro::test::RunProgram(argv, input, cwd, setup);
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct RoundTripCase
{
    const char* name;
    std::vector<std::string> options; // given to both directions
    const char* key;                  // on standard input
    const char* container;            // name of the container made from "data.bin"
    const char* restored;             // name of the restored file
};

// The case's name where a test is listed, not its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

const RoundTripCase kRoundTrips[] = {
    {"Defaults", {}, "secret", "data.QAV", "data.bin"},
    {"FullCascadeCbc", {"--des", "--idea", "--cbc"}, "secret", "data.QAV", "data.bin"},
    {"Feal4", {"--feal", "4"}, "パスワード", "data.QAV", "data.bin"},
    {"DesOnly", {"--no-feal", "--des"}, "k", "data.QAV", "data.bin"},
    {"EncryptedName", {"--encrypt-name", "--idea"}, "secret", "data.QAV", "data.bin"},
    {"DirectKey", {"--key-method", "direct"}, "0123456789abcdef", "data.QAV", "data.bin"},
    {"HexKey", {"--key-method=hex", "--feal=64"}, "x0123456789ABCDEF", "data.QAV", "data.bin"},
    // The archiver library sits beside the program.
    {"Compressed", {"--compress", "--des"}, "secret", "data.QAV", "data.bin"},
    // Without header the restored file bears the bare base name.
    {"NoHeader", {"--no-header", "--decrypt-any", "--des"}, "secret", "data.QAV", "data"},
};

class CliRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

TEST_P(CliRoundTrip, EncryptThenDecryptRestoresTheBytes)
{
    const RoundTripCase& c = GetParam();
    TempDir dir;
    const auto plain = RandomBytes(50000, 5);
    dir.Write("data.bin", plain);
    std::filesystem::create_directory(dir / "out");

    Outcome enc = RunCli(Concat(Concat({"encrypt", "--key-stdin"}, c.options), {"data.bin"}),
                         std::string(c.key) + "\n", dir.path());
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_NE(enc.err.find("暗号化: " + (dir / "data.bin").string()), std::string::npos);
    ASSERT_TRUE(std::filesystem::exists(dir / c.container));
    EXPECT_NE(ReadAll(dir / c.container), plain);

    Outcome dec = RunCli(Concat({"decrypt", "--key-stdin", "--out", "out", c.container}, c.options),
                         std::string(c.key) + "\n", dir.path());
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_TRUE(ReadAll(dir / "out" / c.restored) == plain);
}

INSTANTIATE_TEST_SUITE_P(Options, CliRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliKeyFile, KeyFileMethodNeedsNoTypedKey)
{
    TempDir dir;
    dir.Write("key.bin", RandomBytes(100, 1));
    dir.Write("doc.txt", {'h', 'i'});
    ASSERT_EQ(RunCli({"encrypt", "--key-file", "key.bin", "doc.txt"}, "", dir.path()).status, 0);
    std::filesystem::remove(dir / "doc.txt");
    const Outcome dec = RunCli({"auto", "--key-file", "key.bin", "doc.QAV"}, "", dir.path());
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(ReadAll(dir / "doc.txt"), (std::vector<uint8_t>{'h', 'i'}));
}

struct StatusCase
{
    const char* name;
    std::vector<std::string> args;
    const char* input;
    int status;
    const char* message; // expected in standard error
};

// The case's name where a test is listed, not its bytes.
void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

const StatusCase kStatuses[] = {
    {"EmptyKey", {"encrypt", "--key-stdin", "a.txt"}, "\n", 1, "鍵が入力されてないよ"},
    {"MissingKeyFile", {"encrypt", "--key-file", "nothing", "a.txt"}, "", 2, "鍵入力エラー"},
    // Key files that are no regular file, or empty: refused at once.
    {"KeyFileIsDevZero",
     {"encrypt", "--key-file", "/dev/zero", "a.txt"},
     "",
     2,
     "原因: /dev/zero: 通常のﾌｧｲﾙではありません"},
    {"KeyFileIsAFifo",
     {"decrypt", "--key-file", "key.fifo", "a.QAV"},
     "",
     2,
     "原因: key.fifo: 通常のﾌｧｲﾙではありません"},
    {"KeyFileEmpty",
     {"encrypt", "--key-file", "empty.key", "a.txt"},
     "",
     2,
     "原因: empty.key: 空のﾌｧｲﾙです"},
    {"OutputDirMissing",
     {"encrypt", "--key-stdin", "--out", "nowhere", "a.txt"},
     "k\n",
     3,
     "出力ディレクトリの指定が変"},
    {"OutputNotWritable",
     {"encrypt", "--key-stdin", "--out", "/proc", "a.txt"},
     "k\n",
     4,
     "書き込みに失敗したね"},
    {"WrongKey", {"decrypt", "--key-stdin", "a.QAV"}, "wrong\n", 6, "鍵が違うみたいです"},
    {"NoCipher",
     {"encrypt", "--key-stdin", "--no-feal", "a.txt"},
     "k\n",
     8,
     "アルゴリズムの指定が無効だよ"},
    {"UnknownOption", {"encrypt", "--bogus", "a.txt"}, "", 10, "不明なオプションです"},
    {"NoCommand", {}, "", 10, "コマンドを指定してください"},
    {"KeyOnCommandLine",
     {"encrypt", "--key", "secret", "a.txt"},
     "",
     10,
     "鍵はコマンドラインでは指定できません"},
    {"KeyTooLong",
     {"encrypt", "--key-stdin", "a.txt"},
     "012345678901234567890123456789012\n",
     10,
     "鍵が長すぎます"},
    {"NoTerminalForKey", {"encrypt", "a.txt"}, "", 10, "--key-stdin"},
    {"BadRounds", {"encrypt", "--feal", "7", "a.txt"}, "", 10, "4, 8, 16, 32, 64"},
    {"ContainerNotEncryptedAgain",
     {"encrypt", "--key-stdin", "a.QAV"},
     "right\n",
     11,
     "QAVファイルは対象外"},
    {"PlainFileNotDecrypted",
     {"decrypt", "--key-stdin", "a.txt"},
     "right\n",
     11,
     "QAVファイルのみ"},
    {"MissingPath",
     {"encrypt", "--key-stdin", "gone.txt", "a.txt"},
     "right\n",
     11,
     "見つかりません"},
    // bad.QAV is a.QAV with FEAL rounds 255: passed over, with the reason.
    {"DamagedHeader",
     {"decrypt", "--key-stdin", "--remove", "delete", "bad.QAV", "a.QAV"},
     "right\n",
     11,
     "は壊れています FEALの段数 (255) が不正です"},
    // A container with header read without: its length is no whole blocks.
    {"HeaderlessDecryptionInDoubt",
     {"decrypt", "--key-stdin", "--no-header", "--decrypt-any", "--remove", "delete", "a.QAV"},
     "right\n",
     11,
     "の復号結果を確認できませんでした"},
};

class CliStatus : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(CliStatus, ExitStatusAndMessage)
{
    const StatusCase& c = GetParam();
    TempDir dir;
    dir.Write("first.txt", {'s'});
    // a.QAV is a container of first.txt under the key "right"; a.txt a plain file.
    ASSERT_EQ(RunCli({"encrypt", "--key-stdin", "first.txt"}, "right\n", dir.path()).status, 0);
    std::filesystem::rename(dir / "first.QAV", dir / "a.QAV");
    dir.Write("a.txt", {'a'});
    std::vector<uint8_t> before;
    ASSERT_TRUE(ReadAtLeast(dir / "a.QAV", 26, before));
    auto damaged = before;
    damaged[6] = 0xFF; // FEAL rounds
    dir.Write("bad.QAV", damaged);
    dir.Write("empty.key", {});
    ASSERT_EQ(::mkfifo((dir / "key.fifo").c_str(), 0600), 0);

    const Outcome o = RunCli(c.args, c.input, dir.path());
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // A failed or passed-over run leaves the containers as they were.
    EXPECT_EQ(ReadAll(dir / "a.QAV"), before);
    EXPECT_EQ(ReadAll(dir / "bad.QAV"), damaged);
}

INSTANTIATE_TEST_SUITE_P(Statuses, CliStatus, ::testing::ValuesIn(kStatuses),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy of the program without the archiver library beside it.
TEST(CliArchiver, MissingLibraryEndsWithNine)
{
    TempDir dir, bin;
    const auto program = bin / "tessaro-cli";
    std::filesystem::copy_file(TESSARO_CLI, program);
    dir.Write("a.txt", {'a'});
    const Outcome o =
        RunCli({"encrypt", "--key-stdin", "--compress", "a.txt"}, "k\n", dir.path(), program);
    EXPECT_EQ(o.status, 9);
    EXPECT_NE(o.err.find("\"UNLHA\"のアドレスが取得できません"), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "a.QAV"));
    EXPECT_TRUE(std::filesystem::exists(dir / "a.txt"));
}

TEST(CliNames, TakenNameSkippedUnlessAutoRename)
{
    TempDir dir;
    dir.Write("a.txt", {'1', '2', '3'});
    dir.Write("a.QAV", {'o', 'l', 'd'});
    Outcome o = RunCli({"encrypt", "--key-stdin", "a.txt"}, "k\n", dir.path());
    EXPECT_EQ(o.status, 11);
    EXPECT_NE(o.err.find("--auto-rename"), std::string::npos) << o.err;
    EXPECT_EQ(ReadAll(dir / "a.QAV"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(dir / "a~0.QAV"));

    o = RunCli({"encrypt", "--key-stdin", "--auto-rename", "a.txt"}, "k\n", dir.path());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "a~0.QAV"));
    EXPECT_EQ(ReadAll(dir / "a.QAV"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// With --auto-rename a taken name of 255 bytes cannot take "~0": the file is
// passed over, and its line says why.
TEST(CliNames, NameThatCannotBeRenamedIsSkippedWithTheReason)
{
    TempDir dir;
    const std::string stem(251, 'n');
    dir.Write(stem + ".txt", {'1'});
    dir.Write(stem + ".QAV", {'o'});
    const Outcome o =
        RunCli({"encrypt", "--key-stdin", "--auto-rename", stem + ".txt"}, "k\n", dir.path());
    EXPECT_EQ(o.status, 11);
    EXPECT_NE(o.err.find(stem + ".txt: 出力ファイル名が長すぎます\n"), std::string::npos) << o.err;
    EXPECT_EQ(ReadAll(dir / (stem + ".QAV")), std::vector<uint8_t>{'o'});
}

TEST(CliRemoval, DeleteAndWipeRemoveTheSource)
{
    for (const char* mode : {"delete", "wipe"}) {
        TempDir dir;
        dir.Write("a.txt", RandomBytes(1000, 2));
        const Outcome o =
            RunCli({"encrypt", "--key-stdin", "--remove", mode, "a.txt"}, "k\n", dir.path());
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "a.txt")) << mode;
        EXPECT_TRUE(std::filesystem::exists(dir / "a.QAV")) << mode;
    }
}

// A tree with a directory deeper than the path limit between two files: the
// walk goes on past it, both files are encrypted, and the run says it was
// not whole.
TEST(CliWalk, FilesAfterAnUnreachableDirectoryAreStillEncrypted)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "tree");
    dir.Write("tree/a.txt", {'a'});
    ASSERT_TRUE(tessaro::test::MakeDeepDirectory(dir / "tree", "b-deep"));
    dir.Write("tree/c.txt", {'c'});
    ASSERT_EQ(::mkfifo((dir / "tree" / "d-fifo").c_str(), 0600), 0);
    const Outcome o = RunCli({"encrypt", "--key-stdin", "tree"}, "k\n", dir.path());
    EXPECT_EQ(o.status, 11) << o.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "tree" / "a.QAV"));
    EXPECT_TRUE(std::filesystem::exists(dir / "tree" / "c.QAV")) << o.err;
    EXPECT_NE(o.err.find("スキップ: tree/b-deep/"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("スキップ: tree/d-fifo: 通常のファイルではありません"), std::string::npos)
        << o.err;
}

TEST(CliInfo, ContainerPlainFileAndOldVersion)
{
    TempDir dir;
    dir.Write("doc.txt", {'x', 'y'});
    ASSERT_EQ(RunCli({"encrypt", "--key-stdin", "--feal", "32", "--idea", "--cbc", "doc.txt"},
                     "k\n", dir.path())
                  .status,
              0);
    dir.Write("old.QAV", {'Q', 'A', 'V', '0', '2', 1, 2, 3});
    const Outcome o = RunCli({"info", "doc.QAV", "doc.txt", "old.QAV"}, "", dir.path());
    // A plain file has no header to show: it is named, and the run says so.
    ASSERT_EQ(o.status, 11) << o.err;
    EXPECT_NE(o.err.find("スキップ: doc.txt: QAVﾌｧｲﾙではありません"), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find((dir / "doc.txt").string() + "\n"), std::string::npos) << o.out;
    const std::string expectedContainer = (dir / "doc.QAV").string() + "\n"
                                                                       "  形式: QAV01\n";
    EXPECT_NE(o.out.find(expectedContainer), std::string::npos) << o.out;
    for (const char* line :
         {"  ﾍｯﾀﾞ形式: Ver.1\n", "  元ﾌｧｲﾙのﾌｧｲﾙ名: doc.txt\n", "  ﾌｧｲﾙｻｲｽﾞ: 2\n", "  FEAL: 32\n",
          "  DES: ---\n", "  IDEA: 8\n", "  連鎖: CBC\n", "  ﾍｯﾀﾞ形式: Ver.2\n"}) {
        EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
    }
    EXPECT_EQ(RunCli({"info", "missing"}, "", dir.path()).status, 11);
}

// Starts `tessaro-cli encrypt t.txt` in `dir` on a terminal of its own, as a
// user at a shell would; `master` is the terminal's other end.
pid_t StartEncryptOnTerminal(const TempDir& dir, int& master)
{
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) {
            ::_exit(127);
        }
        ::execl(TESSARO_CLI, TESSARO_CLI, "encrypt", "t.txt", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// The key typed on a terminal: asked twice when encrypting, never echoed.
TEST(CliTerminal, KeyIsReadFromTheTerminalWithoutEcho)
{
    TempDir dir;
    dir.Write("t.txt", {'t'});
    int master = -1;
    const pid_t pid = StartEncryptOnTerminal(dir, master);
    ASSERT_GE(pid, 0);
    std::string screen;
    auto readUntil = [&](const std::string& what) {
        while (screen.find(what) == std::string::npos) {
            pollfd p = {master, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) {
                return false;
            }
            char buf[1024];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) {
                return false;
            }
            screen.append(buf, size_t(n));
        }
        return true;
    };
    ASSERT_TRUE(readUntil("鍵を入力してください")) << screen;
    WriteAll(master, "typed-secret\n");
    ASSERT_TRUE(readUntil("もう一度")) << screen;
    WriteAll(master, "typed-secret\n");
    readUntil("\x04"); // read what is left until the program closes the terminal
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    EXPECT_EQ(screen.find("typed-secret"), std::string::npos) << screen;
    EXPECT_TRUE(std::filesystem::exists(dir / "t.QAV"));

    // The same key from standard input opens it.
    std::filesystem::remove(dir / "t.txt");
    EXPECT_EQ(RunCli({"decrypt", "--key-stdin", "t.QAV"}, "typed-secret\n", dir.path()).status, 0);
    EXPECT_EQ(ReadAll(dir / "t.txt"), (std::vector<uint8_t>{'t'}));
}

// An interrupt or a hang-up at the key prompt must not leave the terminal
// without echo: the user's shell would then hide everything typed.
TEST(CliTerminal, EchoComesBackWhenThePromptIsInterrupted)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        dir.Write("t.txt", {'t'});
        int master = -1;
        const pid_t pid = StartEncryptOnTerminal(dir, master);
        ASSERT_GE(pid, 0);
        std::string screen;
        while (screen.find("鍵を入力してください") == std::string::npos) {
            pollfd p = {master, POLLIN, 0};
            ASSERT_GT(::poll(&p, 1, 30000), 0) << screen;
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            ASSERT_GT(n, 0) << screen;
            screen.append(buf, size_t(n));
        }
        termios during{};
        ASSERT_EQ(::tcgetattr(master, &during), 0);
        EXPECT_EQ(during.c_lflag & ECHO, 0u) << "the prompt reads without echo";
        if (signal == SIGINT) {
            WriteAll(master, "\x03"); // Ctrl-C, as the user presses it
        } else {
            ::kill(pid, signal);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        termios after{};
        ASSERT_EQ(::tcgetattr(master, &after), 0);
        ::close(master);
        EXPECT_NE(after.c_lflag & ECHO, 0u) << "signal " << signal;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal;
        EXPECT_FALSE(std::filesystem::exists(dir / "t.QAV"));
    }
}

TEST(CliHelp, ExplainsEveryOption)
{
    TempDir dir;
    const Outcome o = RunCli({"--help"}, "", dir.path());
    EXPECT_EQ(o.status, 0);
    for (const char* option :
         {"--feal", "--no-feal", "--des", "--idea", "--cbc", "--no-header", "--encrypt-name",
          "--compress", "--out", "--remove", "--auto-rename", "--encrypt-containers",
          "--decrypt-any", "--no-keep-time", "--key-method", "--key-stdin", "--key-file", "--jobs",
          "--version"}) {
        EXPECT_NE(o.out.find(option), std::string::npos) << option;
    }
    // Which bytes of a key text count, not a promise of 32.
    EXPECT_NE(o.out.find("最初の 8 バイト (FEAL と DES)、IDEA も使うときは最初の 16 バイト"),
              std::string::npos)
        << o.out;
}

// --version prints the name and version on one line and nothing else, as
// the first argument or after a command; help2man builds the manual page
// from it.
TEST(CliVersion, PrintsNameAndVersionAlone)
{
    TempDir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"encrypt", "--version"}, {"info", "--version"}}) {
        const Outcome o = RunCli(args, "", dir.path());
        EXPECT_EQ(o.status, 0) << args[0] << o.err;
        EXPECT_EQ(o.out, std::string("tessaro-cli ") + TESSARO_VERSION + "\n") << args[0];
        EXPECT_EQ(o.err, "") << args[0];
    }
}

// A key text longer than the ciphers take is used as the format says, with
// a warning on standard error naming how many bytes count.
TEST(CliKeyText, LongerThanTheCiphersTakeIsWarnedAbout)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        const char* key;
        const char* warning; // empty: none
    };
    const Case cases[] = {
        {"EightBytes", {}, "12345678", ""},
        {"NineBytes", {}, "123456789", "鍵は 9 バイトですが、使われるのは最初の 8 バイトだけです"},
        {"JapaneseCountsInShiftJis",
         {"--des"},
         "鍵鍵鍵鍵鍵",
         "鍵は 10 バイトですが、使われるのは最初の 8 バイトだけです"},
        {"SixteenWithIdea", {"--idea"}, "0123456789abcdef", ""},
        {"SeventeenWithIdea",
         {"--idea"},
         "0123456789abcdefg",
         "使われるのは最初の 16 バイトだけです"},
        {"DirectText",
         {"--key-method", "direct"},
         "0123456789",
         "使われるのは最初の 8 バイトだけです"},
        {"HexSeventeen", {"--key-method", "hex"}, "x0123456789ABCDEF", ""},
        {"HexEighteen",
         {"--key-method", "hex"},
         "x0123456789ABCDEF0",
         "使われるのは最初の 17 バイトだけです"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.Write("a.txt", {'a'});
        std::vector<std::string> args = {"encrypt", "--key-stdin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("a.txt");
        const Outcome o = RunCli(args, std::string(c.key) + "\n", dir.path());
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(std::filesystem::exists(dir / "a.QAV"));
        if (std::string(c.warning).empty()) {
            EXPECT_EQ(o.err.find("警告"), std::string::npos) << o.err;
        } else {
            EXPECT_NE(o.err.find("警告: 鍵は "), std::string::npos) << o.err;
            EXPECT_NE(o.err.find(c.warning), std::string::npos) << o.err;
        }
    }
    // Decrypting a container whose header names IDEA counts 16 bytes.
    TempDir dir;
    dir.Write("a.txt", {'a'});
    ASSERT_EQ(
        RunCli({"encrypt", "--key-stdin", "--idea", "a.txt"}, "0123456789abcdef\n", dir.path())
            .status,
        0);
    const Outcome o = RunCli({"decrypt", "--key-stdin", "--out", ".", "--auto-rename", "a.QAV"},
                             "0123456789abcdef\n", dir.path());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.find("警告"), std::string::npos) << o.err;
}

// A name the header cannot keep: the file is encrypted all the same, and a
// warning says what it will come back as; it does come back so.
TEST(CliNames, NameThatDoesNotSurviveIsAnnounced)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        const char* back; // relative path of the decrypted file
    };
    const Case cases[] = {
        {"smile😀.txt", {}, "smile_.txt"},
        {"a\\b.txt", {}, "b.txt"},
        // Compressed, the archive keeps the name: "\\" separates its parts.
        {"c\\d.txt", {"--compress"}, "c/d.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.Write(c.name, {'n', 'a', 'm', 'e'});
        std::vector<std::string> args = {"encrypt", "--key-stdin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.name);
        const Outcome enc = RunCli(args, "k\n", dir.path());
        EXPECT_EQ(enc.status, 0) << enc.err;
        EXPECT_NE(enc.err.find("ﾌｧｲﾙ名の警告: \"" + (dir / c.name).string() +
                               "\"のﾌｧｲﾙ名はﾍｯﾀﾞにそのまま保存できません 復号すると\"" + c.back +
                               "\"になります"),
                  std::string::npos)
            << enc.err;
        std::filesystem::remove(dir / c.name);
        std::filesystem::path container = std::filesystem::path(c.name).replace_extension(".QAV");
        args = {"decrypt", "--key-stdin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(container.string());
        const Outcome dec = RunCli(args, "k\n", dir.path());
        EXPECT_EQ(dec.status, 0) << dec.err;
        EXPECT_EQ(ReadAll(dir / c.back), (std::vector<uint8_t>{'n', 'a', 'm', 'e'}));
    }
}

// The golden CBC stream of the engine test, made by the program: the
// container's payload holds exactly its bytes, and decrypts back.
TEST(CliGolden, CbcContainerHoldsTheGoldenStream)
{
    namespace golden = tessaro::test::golden_cbc;
    TempDir dir;
    const auto plain = golden::Plain();
    dir.Write("golden.bin", plain);
    const Outcome enc = RunCli({"encrypt", "--key-stdin", "--des", "--idea", "--cbc", "golden.bin"},
                               std::string(golden::kKeyText) + "\n", dir.path());
    ASSERT_EQ(enc.status, 0) << enc.err;
    const size_t header = 26 + std::string("golden.bin").size();
    std::vector<uint8_t> container;
    ASSERT_TRUE(ReadAtLeast(dir / "golden.QAV", header + golden::kLength, container));
    ASSERT_EQ(container.size(), header + golden::kLength);
    const uint8_t* payload = container.data() + header;
    for (const auto& block : golden::kBlocks) {
        EXPECT_EQ(tessaro::test::ToHex(payload + block.offset, 8), block.hex)
            << "block at " << block.offset;
    }
    EXPECT_EQ(golden::Digest(payload, golden::kLength), golden::kDigest);

    std::filesystem::remove(dir / "golden.bin");
    const Outcome dec = RunCli({"decrypt", "--key-stdin", "golden.QAV"},
                               std::string(golden::kKeyText) + "\n", dir.path());
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_TRUE(ReadAll(dir / "golden.bin") == plain);
}

// ---------------------------------------------------------------------------
// Nothing lost, nothing left behind, nothing silent.

std::set<std::string> Names(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

mode_t ModeOf(const std::filesystem::path& path)
{
    struct stat st = {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A run that ends with a write failure names the cause and the file after the
// message, in the system's words.
TEST(CliCause, FileSizeLimitNamesTheCauseAndThePath)
{
    TempDir dir;
    const auto plain = RandomBytes(100000, 3);
    dir.Write("data.bin", plain);
    const Outcome o =
        RunCli({"encrypt", "--key-stdin", "data.bin"}, "k\n", dir.path(), TESSARO_CLI, [] {
            ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {30000, 30000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    EXPECT_EQ(o.status, 4) << o.err;
    const size_t message = o.err.find("ﾌｧｲﾙ書き込みエラー: 書き込みに失敗したね\n");
    ASSERT_NE(message, std::string::npos) << o.err;
    EXPECT_NE(o.err.find("原因: " + (dir / "data.QAV").string() + ": File too large\n", message),
              std::string::npos)
        << o.err;
    ASSERT_EQ(Names(dir.path()), std::set<std::string>{"data.bin"});
    EXPECT_EQ(ReadAll(dir / "data.bin"), plain);
}

// A source that was to be removed and stays is named with the reason, and
// the run ends with 11 although every file was encrypted.
TEST(CliRemoval, SourceThatStaysIsReportedWithElevenAndTheContainerIsKept)
{
    struct Case
    {
        const char* name;
        const char* remove;
        bool readOnly;   // the source has no write bit
        bool lockedDir;  // the source's directory cannot be written
        const char* why; // in standard error
    };
    const Case cases[] = {
        {"ReadOnlyWipe", "wipe", true, false, "読み取り専用のため削除していません"},
        {"ReadOnlyDelete", "delete", true, false, "読み取り専用のため削除していません"},
        {"DirectoryNotWritable", "delete", false, true, "削除できませんでした (Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directory(dir / "in");
        std::filesystem::create_directory(dir / "out");
        const auto plain = RandomBytes(5000, 4);
        const auto source = dir.Write("in/a.txt", plain);
        ChildSetup setup;
        if (c.readOnly) {
            ::chmod(source.c_str(), 0444);
        }
        if (c.lockedDir) {
            // Root may write any directory: the run goes on as nobody.
            ::chmod(dir.path().c_str(), 0755);
            ::chmod((dir / "out").c_str(), 0777);
            ::chmod((dir / "in").c_str(), 0555);
            ::chmod(source.c_str(), 0666);
            if (::geteuid() == 0) {
                setup = [] {
                    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                        ::_exit(126);
                    }
                };
            }
        }
        const Outcome o =
            RunCli({"encrypt", "--key-stdin", "--out", "out", "--remove", c.remove, "in/a.txt"},
                   "k\n", dir.path(), TESSARO_CLI, setup);
        EXPECT_EQ(o.status, 11) << o.err;
        EXPECT_NE(o.err.find("削除エラー: \"" + source.string() + "\"は" + c.why),
                  std::string::npos)
            << o.err;
        EXPECT_NE(o.err.find("暗号化は済んでいます: \"out/a.QAV\""), std::string::npos) << o.err;
        ASSERT_TRUE(std::filesystem::exists(source));
        EXPECT_EQ(ReadAll(source), plain);
        EXPECT_TRUE(std::filesystem::exists(dir / "out" / "a.QAV"));
        ::chmod((dir / "in").c_str(), 0755);
    }
}

// The archive inside a container that cannot be expanded stays, the run goes
// on, and the status says the archiver failed.
TEST(CliArchiver, FailedExpansionEndsWithNineAndKeepsTheArchive)
{
    TempDir dir;
    const auto plain = RandomBytes(3000, 6);
    dir.Write("a.txt", plain);
    ASSERT_EQ(RunCli({"encrypt", "--key-stdin", "--compress", "--remove", "delete", "a.txt"}, "k\n",
                     dir.path())
                  .status,
              0);
    dir.Write("a.txt", {'n', 'e', 'w'}); // the member's name is taken now
    const Outcome o = RunCli({"decrypt", "--key-stdin", "--compress", "a.QAV"}, "k\n", dir.path());
    EXPECT_EQ(o.status, 9) << o.err;
    EXPECT_NE(o.err.find("UNLHA32エラー: UNLHAでエラー発生"), std::string::npos) << o.err;
    ASSERT_EQ(Names(dir.path()), (std::set<std::string>{"a.LZH", "a.QAV", "a.txt"}));
    EXPECT_EQ(ReadAll(dir / "a.txt"), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

// A sync that fails (or is never made) must not pass for a file on the disk:
// the row ends with a write failure, nothing is left and the source stays.
TEST(CliSync, FailingSyncEndsWithAWriteFailureAndKeepsTheSource)
{
    for (const char* remove : {"keep", "delete", "wipe"}) {
        SCOPED_TRACE(remove);
        TempDir dir;
        const auto plain = RandomBytes(50000, 7);
        dir.Write("a.txt", plain);
        const Outcome o =
            RunCli({"encrypt", "--key-stdin", "--remove", remove, "a.txt"}, "k\n", dir.path(),
                   TESSARO_CLI, WithShim({{"TESSARO_SHIM_FSYNC_ERRNO", std::to_string(EIO)}}));
        EXPECT_EQ(o.status, 4) << o.err;
        EXPECT_NE(o.err.find("原因: " + (dir / "a.QAV").string() + ": Input/output error"),
                  std::string::npos)
            << o.err;
        ASSERT_EQ(Names(dir.path()), std::set<std::string>{"a.txt"});
        EXPECT_EQ(ReadAll(dir / "a.txt"), plain);
    }
}

// The lines of the shim's log (see FaultShim.cpp).
std::vector<std::string> LogLines(const std::filesystem::path& log)
{
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The index of the first line at or after `from` that starts with `what` and
// holds `part`; the line count when there is none.
size_t FindLine(const std::vector<std::string>& lines, const std::string& what,
                const std::string& part, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].starts_with(what + " ") && lines[i].find(part) != std::string::npos) {
            return i;
        }
    }
    return lines.size();
}

// Outputs get their final names only once their data is on the disk: the
// outputs of sources that stay are synced together (one sync of the file
// system, not one per file) before they are named, and the source of a
// removed row goes only after its own output and its name are synced. Hidden
// temporary names let the log tell the outputs apart.
TEST(CliSync, OutputsAreOnTheDiskBeforeTheirNamesAndBeforeASourceGoes)
{
    const std::vector<std::string> files = {"a", "b", "c", "d"};
    for (const char* remove : {"keep", "delete"}) {
        SCOPED_TRACE(remove);
        TempDir dir;
        for (const auto& f : files) {
            dir.Write(f + ".txt", RandomBytes(30000, 3));
        }
        const auto log = dir / "sync.log";
        std::vector<std::string> args = {"encrypt", "--key-stdin", "--remove", remove};
        for (const auto& f : files) {
            args.push_back(f + ".txt");
        }
        const Outcome o = RunCli(
            args, "k\n", dir.path(), TESSARO_CLI,
            WithShim({{"TESSARO_SHIM_NO_TMPFILE", "1"}, {"TESSARO_SHIM_LOG", log.string()}}));
        ASSERT_EQ(o.status, 0) << o.err;
        const auto lines = LogLines(log);
        std::string all;
        for (const auto& line : lines) {
            all += line + "\n";
        }
        for (const auto& f : files) {
            SCOPED_TRACE(f);
            const std::string temp = "/." + f + ".QAV.tessaro-";
            const size_t named = FindLine(lines, "rename", f + ".QAV");
            ASSERT_LT(named, lines.size()) << all;
            if (std::string(remove) == "keep") {
                // No sync of its own, the file system's sync before its name.
                EXPECT_EQ(FindLine(lines, "fsync", temp), lines.size()) << all;
                EXPECT_LT(FindLine(lines, "syncfs", ""), named) << all;
                EXPECT_LT(FindLine(lines, "syncfs", "", named), lines.size()) << all;
                EXPECT_TRUE(std::filesystem::exists(dir / (f + ".txt")));
            } else {
                const size_t synced = FindLine(lines, "fsync", temp);
                size_t directorySynced = named;
                while (directorySynced < lines.size() &&
                       lines[directorySynced] != "fsync " + dir.path().string()) {
                    ++directorySynced;
                }
                const size_t removed = FindLine(lines, "unlink", f + ".txt");
                EXPECT_LT(synced, named) << all;
                EXPECT_LT(named, directorySynced) << all;
                EXPECT_LT(directorySynced, removed) << all;
                EXPECT_LT(removed, lines.size()) << all;
                EXPECT_FALSE(std::filesystem::exists(dir / (f + ".txt")));
            }
            EXPECT_TRUE(std::filesystem::exists(dir / (f + ".QAV")));
        }
    }
}

// A run long enough to sync and name outputs ahead names each only after a
// sync of the file system that came after its own write, and ends with a sync
// of the new names.
TEST(CliSync, OutputsNamedAheadComeAfterASyncOfTheirOwnWrite)
{
    TempDir dir;
    const int files = 300;
    for (int i = 0; i < files; ++i) {
        dir.Write("f" + std::to_string(i) + ".txt", RandomBytes(1000, uint32_t(i)));
    }
    const auto log = dir / "sync.log";
    const Outcome o =
        RunCli({"encrypt", "--key-stdin", "."}, "k\n", dir.path(), TESSARO_CLI,
               WithShim({{"TESSARO_SHIM_NO_TMPFILE", "1"}, {"TESSARO_SHIM_LOG", log.string()}}));
    ASSERT_EQ(o.status, 0) << o.err;
    const auto lines = LogLines(log);
    size_t lastName = 0;
    for (int i = 0; i < files; ++i) {
        const std::string f = "f" + std::to_string(i);
        SCOPED_TRACE(f);
        const size_t written = FindLine(lines, "writev", "/." + f + ".QAV.tessaro-");
        const size_t named = FindLine(lines, "rename", "/" + f + ".QAV");
        ASSERT_LT(named, lines.size());
        EXPECT_LT(FindLine(lines, "syncfs", "", written), named);
        lastName = std::max(lastName, named);
    }
    EXPECT_LT(FindLine(lines, "syncfs", "", lastName), lines.size());
}

// A failing sync of the file system at the end of a run whose sources stay is
// a failure of the run: no output gets its name, every source stays.
TEST(CliSync, FailedGroupSyncLeavesNoOutputAndIsNoSuccess)
{
    TempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        dir.Write(name, RandomBytes(20000, 4));
    }
    const Outcome o =
        RunCli({"encrypt", "--key-stdin", "a.txt", "b.txt", "c.txt"}, "k\n", dir.path(),
               TESSARO_CLI, WithShim({{"TESSARO_SHIM_FSYNC_ERRNO", std::to_string(ENOSPC)}}));
    EXPECT_EQ(o.status, 4) << o.err;
    EXPECT_NE(o.err.find("No space left on device"), std::string::npos) << o.err;
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
}

// `text` with every occurrence of `dir` replaced by "<dir>".
std::string WithoutDir(std::string text, const std::filesystem::path& dir)
{
    for (size_t at; (at = text.find(dir.string())) != std::string::npos;) {
        text.replace(at, dir.string().size(), "<dir>");
    }
    return text;
}

// Several files at once name their outputs as one file after the other does:
// the same outputs from the same sources, the same files skipped, the same
// lines in the same order.
TEST(CliJobs, CollisionsComeOutAsInATurnByTurnRun)
{
    struct Seen
    {
        Outcome outcome;
        std::set<std::string> names;
        std::vector<std::vector<uint8_t>> outputs; // a.QAV, a~0.QAV, a~1.QAV
    };
    const auto run = [](const char* jobs, bool autoRename) {
        TempDir dir;
        for (const char* name : {"a.txt", "a.dat", "a.bin", "b.txt", "c.txt"}) {
            dir.Write(name, RandomBytes(name[0] == 'a' ? 300000 : 2000, uint32_t(name[2])));
        }
        std::ofstream(dir / "b.QAV") << "taken";
        std::vector<std::string> args = {"encrypt", "--key-stdin", "--jobs", jobs};
        if (autoRename) {
            args.push_back("--auto-rename");
        }
        for (const char* name : {"a.txt", "a.dat", "a.bin", "b.txt", "c.txt"}) {
            args.push_back(name);
        }
        Seen seen;
        seen.outcome = RunCli(args, "k\n", dir.path());
        seen.outcome.err = WithoutDir(seen.outcome.err, dir.path());
        seen.names = Names(dir.path());
        // The name each container keeps in its header.
        for (const char* name : {"a.QAV", "a~0.QAV", "a~1.QAV"}) {
            std::vector<uint8_t> header;
            if (ReadAtLeast(dir / name, 34, header)) {
                seen.outputs.emplace_back(header.begin() + 26, header.begin() + 34);
            }
        }
        return seen;
    };
    for (const bool autoRename : {false, true}) {
        SCOPED_TRACE(autoRename);
        const Seen inTurn = run("1", autoRename);
        // Without renaming, b.txt and two of the a files are skipped.
        EXPECT_EQ(inTurn.outcome.status, autoRename ? 0 : 11) << inTurn.outcome.err;
        EXPECT_EQ(inTurn.names.size(), autoRename ? 11u : 8u);
        EXPECT_EQ(inTurn.outputs.size(), autoRename ? 3u : 1u);
        const Seen onWorkers = run("4", autoRename);
        EXPECT_EQ(onWorkers.outcome.status, inTurn.outcome.status);
        EXPECT_EQ(onWorkers.outcome.err, inTurn.outcome.err);
        EXPECT_EQ(onWorkers.names, inTurn.names);
        EXPECT_EQ(onWorkers.outputs, inTurn.outputs);
    }
}

// SIGINT while several files are under way stops every one of them: no
// temporary file is left, every source is whole or (removed) lives on in a
// container that was completed and checked, and each file's line comes in
// row order.
TEST(CliJobs, InterruptStopsEveryWorkerAndLeavesNothingBehind)
{
    TempDir dir;
    std::vector<std::string> args = {"encrypt", "--key-stdin", "--jobs", "4",    "--remove",
                                     "delete",  "--des",       "--idea", "--cbc"};
    const std::vector<std::string> files = {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin", "f.bin"};
    for (const auto& name : files) {
        dir.Write(name, RandomBytes(2 << 20, uint32_t(name[0])));
        args.push_back(name);
    }
    const Outcome o =
        RunCli(args, "k\n", dir.path(), TESSARO_CLI,
               WithShim({{"TESSARO_SHIM_NO_TMPFILE", "1"}, {"TESSARO_SHIM_SIGINT_AT", "fadvise"}}));
    EXPECT_EQ(o.status, 130) << o.err;
    EXPECT_TRUE(o.err.ends_with("中止しました\n")) << o.err;
    size_t at = 0;
    int stopped = 0;
    for (const auto& name : files) {
        SCOPED_TRACE(name);
        const auto stem = name.substr(0, 1);
        // Its line comes after those of the files before it.
        const size_t line = o.err.find(name, at);
        ASSERT_NE(line, std::string::npos) << o.err;
        at = line;
        if (std::filesystem::exists(dir / name)) {
            EXPECT_EQ(ReadAll(dir / name), RandomBytes(2 << 20, uint32_t(name[0])));
            EXPECT_FALSE(std::filesystem::exists(dir / (stem + ".QAV")));
            ++stopped;
        } else {
            EXPECT_TRUE(std::filesystem::exists(dir / (stem + ".QAV")));
        }
    }
    EXPECT_GT(stopped, 0);
    for (const auto& name : Names(dir.path())) {
        EXPECT_EQ(name.find(".tessaro-"), std::string::npos) << name;
    }
    // The removed sources decrypt back whole (the sources that stayed are
    // no containers: skipped).
    const Outcome dec = RunCli({"decrypt", "--key-stdin", "--jobs", "4", "--remove", "delete", "."},
                               "k\n", dir.path());
    EXPECT_EQ(dec.status, 11) << dec.err;
    for (const auto& name : files) {
        EXPECT_EQ(ReadAll(dir / name), RandomBytes(2 << 20, uint32_t(name[0])));
    }
}

// Where unnamed files cannot be made, outputs go under a hidden temporary
// name: the round trip works, with the source's permission bits and nothing
// left over.
TEST(CliUnnamedFiles, HiddenTemporaryNameWhereTheFileSystemRefusesThem)
{
    TempDir dir;
    const auto plain = RandomBytes(70000, 8);
    ::chmod(dir.Write("data.bin", plain).c_str(), 0600);
    const ChildSetup refuse = WithShim({{"TESSARO_SHIM_NO_TMPFILE", "1"}});
    const Outcome enc = RunCli({"encrypt", "--key-stdin", "--remove", "wipe", "data.bin"}, "k\n",
                               dir.path(), TESSARO_CLI, refuse);
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_NE(enc.err.find("shim: unnamed file refused"), std::string::npos) << enc.err;
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"data.QAV"});
    EXPECT_EQ(ModeOf(dir / "data.QAV"), 0600u);

    const Outcome dec = RunCli({"decrypt", "--key-stdin", "--remove", "delete", "data.QAV"}, "k\n",
                               dir.path(), TESSARO_CLI, refuse);
    ASSERT_EQ(dec.status, 0) << dec.err;
    ASSERT_EQ(Names(dir.path()), std::set<std::string>{"data.bin"});
    EXPECT_EQ(ReadAll(dir / "data.bin"), plain);
    EXPECT_EQ(ModeOf(dir / "data.bin"), 0600u);
}

// Where the kernel does not let a program link a descriptor itself (before
// Linux 6.10, without the right to), unnamed outputs are named through their
// entries under /proc: outputs that stay and outputs whose sources go alike.
TEST(CliUnnamedFiles, NamedThroughProcWhereADescriptorCannotBeLinked)
{
    for (const char* remove : {"keep", "delete"}) {
        SCOPED_TRACE(remove);
        TempDir dir, logs;
        const auto log = logs / "link.log";
        const std::vector<std::string> files = {"a.bin", "b.bin", "c.bin"};
        for (const auto& name : files) {
            dir.Write(name, RandomBytes(30000, uint32_t(name[0])));
        }
        const ChildSetup oldKernel =
            WithShim({{"TESSARO_SHIM_OLD_LINKAT", "1"}, {"TESSARO_SHIM_LOG", log.string()}});
        const Outcome enc =
            RunCli({"encrypt", "--key-stdin", "--remove", remove, "a.bin", "b.bin", "c.bin"}, "k\n",
                   dir.path(), TESSARO_CLI, oldKernel);
        ASSERT_EQ(enc.status, 0) << enc.err;
        EXPECT_NE(enc.err.find("shim: descriptor link refused"), std::string::npos) << enc.err;
        const auto lines = LogLines(log);
        for (const auto& name : files) {
            const std::string container = name.substr(0, 1) + ".QAV";
            EXPECT_NE(std::find(lines.begin(), lines.end(), "link " + (dir / container).string()),
                      lines.end())
                << container;
        }
        for (const auto& name : files) {
            std::filesystem::remove(dir / name); // kept by the first run, or gone
        }
        const Outcome dec =
            RunCli({"decrypt", "--key-stdin", "--remove", "delete", "a.QAV", "b.QAV", "c.QAV"},
                   "k\n", dir.path(), TESSARO_CLI, oldKernel);
        ASSERT_EQ(dec.status, 0) << dec.err;
        EXPECT_EQ(Names(dir.path()), std::set<std::string>(files.begin(), files.end()));
        for (const auto& name : files) {
            EXPECT_EQ(ReadAll(dir / name), RandomBytes(30000, uint32_t(name[0]))) << name;
        }
    }
}

// SIGINT during the read-back or during the wipe stops the run there, and the
// report says what became of each file. One file after the other, so that the
// signal comes during the first file's read-back or wipe, never the second's.
TEST(CliSignals, InterruptDuringTheCheckOrTheWipeStopsAndSaysWhatHappened)
{
    struct Case
    {
        const char* at;                 // where the shim raises SIGINT
        const char* remove;             // removal chosen
        bool encrypted;                 // the first file's container exists afterwards
        std::vector<std::string> lines; // in standard error, in this order
    };
    const Case cases[] = {
        {"fadvise", "delete", false, {"中止: ", "a.bin (処理せずに残しています)", "未処理: "}},
        {"wipe",
         "wipe",
         true,
         {"暗号化: ", "削除エラー: ", "a.bin\"は上書き消去を中止しました",
          "暗号化は済んでいます: ", "未処理: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        TempDir dir;
        const auto plain = RandomBytes(3 << 20, 9);
        const auto first = dir.Write("a.bin", plain);
        dir.Write("b.bin", {'b'});
        const Outcome o = RunCli(
            {"encrypt", "--key-stdin", "--jobs", "1", "--remove", c.remove, "a.bin", "b.bin"},
            "k\n", dir.path(), TESSARO_CLI, WithShim({{"TESSARO_SHIM_SIGINT_AT", c.at}}));
        EXPECT_EQ(o.status, 130) << o.err;
        size_t at = 0;
        for (const std::string& line : c.lines) {
            at = o.err.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << o.err;
        }
        EXPECT_NE(o.err.find("b.bin", at), std::string::npos) << o.err;
        EXPECT_TRUE(o.err.ends_with("中止しました\n")) << o.err;
        // The second file was never reached.
        ASSERT_TRUE(std::filesystem::exists(dir / "b.bin"));
        EXPECT_EQ(ReadAll(dir / "b.bin"), std::vector<uint8_t>{'b'});
        EXPECT_FALSE(std::filesystem::exists(dir / "b.QAV"));
        EXPECT_EQ(std::filesystem::exists(dir / "a.QAV"), c.encrypted);
        // The first file stays: whole, or (wipe stopped) partly overwritten.
        ASSERT_TRUE(std::filesystem::exists(first));
        const auto left = ReadAll(first);
        if (c.encrypted) {
            ASSERT_EQ(left.size(), plain.size());
            EXPECT_EQ(left[0], 0x00);
            EXPECT_EQ(left[1], 0xFF);
            EXPECT_EQ(left.back(), plain.back()); // the wipe did not get there
        } else {
            EXPECT_EQ(left, plain);
        }
    }
}

} // namespace
