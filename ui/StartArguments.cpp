/*
 * Sorts the words of the command line into one action and a list of paths, and supplies the help
 * and version texts. ReadStartArguments goes from left to right and asks QtOptionWords how many
 * words to skip. It keeps paths exactly as given, so making them absolute is a separate step. An
 * unknown option counts as a path.
 */
#include "StartArguments.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>
#include <string_view>
#include <unistd.h>

namespace tessaro::ui {
namespace {

// The options of QGuiApplication and QApplication (and of the X11 platform)
// that the application object takes out of argv, with one or two dashes:
// those followed by a value, and those without.
constexpr std::string_view kQtValueOptions[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet",
};
constexpr std::string_view kQtFlagOptions[] = {
    "reverse", "widgetcount", "nograb", "dograb", "sync",
};

// How many words a Qt option at `arg` takes (0 when `arg` is none).
int QtOptionWords(std::string_view arg, bool valueFollows)
{
    // A lone "-" is too short for an option, so the caller keeps it as a path.
    if (arg.size() < 2 || arg[0] != '-') {
        return 0;
    }
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    // Matched with its "=" included, so this must come before the name is cut there.
    if (name.starts_with("qmljsdebugger=")) {
        return 1;
    }
    const auto eq = name.find('=');
    const bool attached = eq != std::string_view::npos;
    if (attached) {
        name = name.substr(0, eq);
    }
    if (std::find(std::begin(kQtValueOptions), std::end(kQtValueOptions), name) !=
        std::end(kQtValueOptions)) {
        // "-style fusion" takes 2 words, "--style=fusion" takes 1, and so does a final "-style",
        // which keeps the caller from counting a word that is not there.
        return attached || !valueFollows ? 1 : 2;
    }
    if (!attached && std::find(std::begin(kQtFlagOptions), std::end(kQtFlagOptions), name) !=
                         std::end(kQtFlagOptions)) {
        return 1;
    }
    return 0;
}

} // namespace

StartArguments ReadStartArguments(int argc, char** argv, bool qtOptionsLeft)
{
    StartArguments start;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsEnded) {
            if (arg == "--") {
                optionsEnded = true;
                continue;
            }
            if (arg == "--help" || arg == "-h") {
                start.action = StartArguments::Action::Help;
                return start;
            }
            if (arg == "--version") {
                start.action = StartArguments::Action::Version;
                return start;
            }
            if (qtOptionsLeft) {
                if (const int words = QtOptionWords(arg, i + 1 < argc)) {
                    // The loop adds the last step itself, so 2 words move i by 1 here. The skipped
                    // value is not examined: in "-style --help" the second word does not ask for
                    // help.
                    i += words - 1;
                    continue;
                }
            }
        }
        start.paths.emplace_back(arg);
    }
    return start;
}

std::optional<std::vector<std::string>> AbsolutePaths(const std::vector<std::string>& paths)
{
    std::string current;
    std::vector<std::string> absolute;
    for (const std::string& path : paths) {
        if (path.empty() || path.front() == '/') {
            absolute.push_back(path);
            continue;
        }
        // The directory is read once, at the first relative path; a list without one succeeds even
        // where getcwd would fail.
        if (current.empty()) {
            char buffer[PATH_MAX];
            if (!::getcwd(buffer, sizeof buffer)) {
                return std::nullopt;
            }
            current = buffer;
            // The root already ends in a slash: "/" and "a" give "/a", while "/home" and "a" give
            // "/home/a". A ".." in a path is not resolved.
            if (current.back() != '/') {
                current += '/';
            }
        }
        absolute.push_back(current + path);
    }
    return absolute;
}

std::string HelpText()
{
    return R"(使い方: Tessaro [--] [パス...]
       Tessaro --help | --version

Tessaro のウィンドウを開き、指定したファイルとディレクトリを「ﾌｧｲﾙ登録」の
一覧に登録します (ディレクトリはサブディレクトリも含めて)。
Tessaro のウィンドウがすでに開いているときは (同じユーザーの同じセッション)、
パスをそのウィンドウに渡して終わります。処理中に渡したパスは、処理が
終わってから登録します。

  -h, --help   この説明を表示する
  --version    バージョンを表示する
  --           これより後はすべてパスとして扱う

Qt のオプション (-platform, -style など) も使えます。
コマンドラインで処理するには tessaro-cli を使ってください。
詳しくは man Tessaro を見てください。
)";
}

std::string VersionText()
{
    // Adjacent literals are joined at compile time, so TESSARO_VERSION must expand to a string
    // literal.
    return "Tessaro " TESSARO_VERSION "\n";
}

} // namespace tessaro::ui
