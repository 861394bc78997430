// The option table is the command line's one account of its options: the
// parser takes what the table says each command takes, and the bash
// completion and the manual page's entries made from it offer just that.
#include "ProgramRun.h"
#include "cli/CliOptions.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

using tessaro::cli::OptionDoc;
using tessaro::cli::OptionDocs;
using tessaro::cli::OptionValue;
using tessaro::cli::ParseCommandLine;

namespace {

// A value the option takes: its first choice, a number, a path.
std::string SomeValue(const OptionDoc& doc)
{
    switch (doc.valueKind) {
    case OptionValue::Choice:
        return std::string(doc.choices.substr(0, doc.choices.find(' ')));
    case OptionValue::Number:
        return "2";
    default:
        return "x";
    }
}

// Every option parses for the commands the table gives it, and `test`
// refuses the others; every choice listed is taken.
TEST(OptionTable, ParserTakesWhatTheTableSays)
{
    for (const OptionDoc& doc : OptionDocs()) {
        SCOPED_TRACE(std::string(doc.name));
        if (doc.name == "--help" || doc.name == "--version") {
            continue;
        }
        for (const char* command : {"encrypt", "test"}) {
            std::vector<std::string> args = {command, std::string(doc.name)};
            if (!doc.value.empty()) {
                args.push_back(SomeValue(doc));
            }
            if (doc.name == "--tree") {
                args.insert(args.end(), {"--out", "dir"});
            }
            if (doc.name == "--key-method") {
                args.back() = "normal";
            }
            args.push_back("a.QAV");
            std::string error;
            const bool parsed = ParseCommandLine(args, error).has_value();
            const bool taken =
                (doc.commands & (std::string(command) == "test" ? tessaro::cli::kForTest
                                                                : tessaro::cli::kForRun)) != 0;
            EXPECT_EQ(parsed, taken) << command << ": " << error;
        }
        if (doc.valueKind == OptionValue::Choice) {
            std::istringstream choices{std::string(doc.choices)};
            for (std::string choice; choices >> choice;) {
                std::string error;
                std::vector<std::string> args = {"encrypt", std::string(doc.name) + "=" + choice,
                                                 "a.txt"};
                if (doc.name == "--key-method" && choice == "file") {
                    args.push_back("--key-file=k");
                }
                EXPECT_TRUE(ParseCommandLine(args, error)) << choice << ": " << error;
            }
        }
    }
}

// What the generated completion offers for the last word of
// "tessaro-cli WORDS...", sorted, in bash with bash-completion loaded.
std::string Offered(const std::filesystem::path& script, const std::vector<std::string>& words)
{
    std::vector<std::string> argv = {"/bin/bash", "--norc",  "--noprofile",  "-c",
                                     R"(
source /usr/share/bash-completion/bash_completion || exit 3
source "$1" || exit 4
shift
COMP_WORDS=(tessaro-cli "$@")
COMP_CWORD=$#
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
_tessaro_cli tessaro-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " ")",         "offered", script.native()};
    argv.insert(argv.end(), words.begin(), words.end());
    const auto o = tessaro::test::RunProgram(argv, "", script.parent_path());
    EXPECT_EQ(o.status, 0) << o.err;
    std::string out = o.out;
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

TEST(OptionTable, CompletionOffersWhatEachCommandTakes)
{
    tessaro::test::TempDir dir;
    const auto made = tessaro::test::RunProgram({TESSARO_COMPLETION_GEN}, "", dir.path());
    ASSERT_EQ(made.status, 0);
    dir.Write("completion", std::vector<uint8_t>(made.out.begin(), made.out.end()));
    const std::filesystem::path script = dir / "completion";
    struct Case
    {
        std::vector<std::string> words;
        const char* offered;
    };
    const Case cases[] = {
        {{"e"}, "encrypt"},
        {{"test", "--j"}, "--jobs"},
        {{"encrypt", "--j"}, "--jobs"},
        {{"test", "--tr"}, ""},
        {{"decrypt", "--tr"}, "--tree"},
        {{"info", "--"}, "--help --version"},
        {{"encrypt", "--remove", "w"}, "wipe"},
        {{"encrypt", "--key-method", ""}, "direct file hex normal"},
        {{"test", "--feal", "1"}, "16"},
        {{"encrypt", "--jobs", ""}, ""},
    };
    for (const Case& c : cases) {
        std::string words;
        for (const auto& w : c.words) {
            words += w + " ";
        }
        EXPECT_EQ(Offered(script, c.words), c.offered) << words;
    }
    // Every option of the table, for every command it is given to.
    for (const OptionDoc& doc : OptionDocs()) {
        const std::string name(doc.name);
        if ((doc.commands & tessaro::cli::kForTest) != 0) {
            const std::string offered = Offered(script, {"test", name});
            EXPECT_NE((" " + offered + " ").find(" " + name + " "), std::string::npos) << name;
        }
    }
}

// The manual page's entries, made by cli_options_roff, read as man shows
// them: each option with its value.
TEST(OptionTable, ManualEntriesShowEveryOption)
{
    tessaro::test::TempDir dir;
    const auto roff = tessaro::test::RunProgram({TESSARO_ROFF_GEN}, "", dir.path());
    ASSERT_EQ(roff.status, 0);
    const std::string page = ".TH TESSARO-CLI 1\n.SH OPTIONS\n" + roff.out;
    dir.Write("page.1", std::vector<uint8_t>(page.begin(), page.end()));
    const auto shown =
        tessaro::test::RunProgram({"/bin/sh", "-c", "MANWIDTH=100 man -l page.1"}, "", dir.path());
    ASSERT_EQ(shown.status, 0) << shown.err;
    for (const OptionDoc& doc : OptionDocs()) {
        std::string entry(doc.name);
        if (!doc.value.empty()) {
            entry += " " + std::string(doc.value);
        }
        EXPECT_NE(shown.out.find(entry), std::string::npos) << entry << "\n" << shown.out;
    }
    EXPECT_NE(shown.out.find("(test では使えません)"), std::string::npos);
}

} // namespace
