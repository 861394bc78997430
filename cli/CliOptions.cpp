/*
 * Turns the words of a command line into CliOptions, and describes the same options for the help
 * and other documentation. The first word sets the command; after it ParseCommandLine sorts each
 * word into paths or options, and ParseOption looks an option up in kOptions and lets its row
 * write into the settings. Rules that involve several options wait for CheckOptionsTogether, once
 * all words are read, so the order of options does not matter to them. The first mistake ends the
 * parse with its text in `error`, while help and version end it early and skip the later checks.
 */
#include "CliOptions.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace tessaro::cli {
namespace {

// More workers than this only cost memory (one stream buffer each).
constexpr int kMaxJobs = 256;

// What an option does with what follows its name.
enum class OptionKind
{
    Flag,    // takes no value
    Value,   // takes one, as "--opt VALUE" or "--opt=VALUE"
    Refused, // never accepted, whatever follows
};

// The state of a parse that options change.
struct ParseState
{
    // A reference to the options of ParseCommandLine, so whatever a rule applies lands directly in
    // the result.
    CliOptions& options;
    // The settings alone cannot tell a method that was asked for from the default one;
    // CheckOptionsTogether needs the difference to decide whether --key-file may choose the
    // method.
    bool keyMethodGiven = false;
    bool keyFileGiven = false;
};

// One option of the table: applies `value` (empty for a flag); false with
// `error` set when the option cannot be used so. The same row says what the
// help, the bash completion and the manual page tell of the option.
struct OptionRule
{
    std::string_view name;
    OptionKind kind;
    // Null for refused options and for help and version. ParseOption never calls it for them: the
    // exact words end the parse beforehand, and a form such as "--help=x" fails as a flag with a
    // value.
    bool (*apply)(ParseState& state, const std::string& value, std::string& error);
    // A row that gives no section stays hidden, which keeps it out of OptionDocs while the parser
    // still knows its name.
    OptionSection section = OptionSection::Hidden;
    // The parser reads only the kForTest bit; info turns options away before the table is
    // searched.
    unsigned commands = 0;       // kForRun, kForTest, kForInfo
    std::string_view value = {}; // the value's placeholder ("N", "DIR")
    OptionValue valueKind = OptionValue::None;
    // For documentation only. The check itself is in `apply`, so a new choice has to be added in
    // both places, and in the help text.
    std::string_view choices = {}; // the values there are, separated by blanks
    std::string_view help = {};    // its lines, separated by line feeds
    std::string_view alias = {};   // a short form ("-h")
};

constexpr unsigned kRunTest = kForRun | kForTest;

// The place of `value` in `choices`, or -1.
int ChoiceIndex(const std::string& value, std::initializer_list<std::string_view> choices)
{
    // Callers turn the index into an enum value, so the order of their lists carries meaning:
    // "wipe" in keep, delete, wipe gives 2. The comparison is exact, with no abbreviations and no
    // change of case.
    int index = 0;
    for (const std::string_view choice : choices) {
        if (value == choice) {
            return index;
        }
        ++index;
    }
    return -1;
}

// A flag that sets one member of the settings.
template <auto Member, auto To> bool SetSetting(ParseState& state, const std::string&, std::string&)
{
    // Member and value are template arguments, so each use is a plain function of its own whose
    // address fits OptionRule::apply. It cannot fail and leaves `error` alone.
    state.options.settings.*Member = To;
    return true;
}

using container::JobSettings;

// Names must be unique, since the first match is used, and OptionDocs lists the rows in this
// order. The lambdas capture nothing, which is what lets them become function pointers; whatever
// they change has to come in through ParseState.
constexpr OptionRule kOptions[] = {
    {"--feal", OptionKind::Value,
     [](ParseState& state, const std::string& value, std::string& error) {
         // The loop runs to its end even after a match, so that `choices` is complete for the
         // message. Numbers are compared as text, so "08" is not taken for 8.
         int index = -1;
         std::string choices;
         for (int k = 0; k < int(std::size(container::kFealRoundChoices)); ++k) {
             const std::string rounds = std::to_string(container::kFealRoundChoices[k]);
             if (value == rounds) {
                 index = k;
             }
             choices += (k == 0 ? "" : ", ") + rounds;
         }
         if (index < 0) {
             error = "--feal の段数は " + choices + " のいずれかです: " + value;
             return false;
         }
         // Giving the rounds also switches the cipher on. Options apply in the order given, so of
         // --feal and --no-feal the later one decides whether it is used.
         state.options.settings.CBFeal = true;
         // The setting holds the position, not the number of rounds: with the choices 4 8 16 32
         // 64, "16" is stored as 2.
         state.options.settings.ComboBoxFeal = index;
         return true;
     },
     OptionSection::Cipher, kRunTest, "N", OptionValue::Choice, "4 8 16 32 64",
     "FEAL を使う、処理段数 N (4, 8, 16, 32, 64)"},
    {"--out",
     OptionKind::Value,
     [](ParseState& state, const std::string& value, std::string&) {
         // CheckOptionsTogether also reads this to see whether --tree has an output directory to
         // go with.
         state.options.settings.RadioDirIn = true;
         state.options.settings.EditOutDir = value;
         return true;
     },
     OptionSection::Output,
     kForRun,
     "DIR",
     OptionValue::Directory,
     {},
     "出力ディレクトリを指定 (初期値: 元ファイルと同一ディレクトリ)"},
    {"--remove", OptionKind::Value,
     [](ParseState& state, const std::string& value, std::string& error) {
         const int index = ChoiceIndex(value, {"keep", "delete", "wipe"});
         if (index < 0) {
             error = "--remove は keep, delete, wipe のいずれかです: " + value;
             return false;
         }
         // The number is the place in the list above: keep 0, delete 1, wipe 2.
         state.options.settings.RadioDelete = container::RemovalChoiceFromNumber(index);
         return true;
     },
     OptionSection::Output, kForRun, "MODE", OptionValue::Choice, "keep delete wipe",
     "元ﾌｧｲﾙの削除: keep (しない、初期値), delete (する),\nwipe (する (ﾃﾞｨｽｸ上の痕跡も削除))"},
    {"--jobs",
     OptionKind::Value,
     [](ParseState& state, const std::string& value, std::string& error) {
         int jobs = 0;
         const auto [end, failure] =
             std::from_chars(value.data(), value.data() + value.size(), jobs);
         // from_chars stops at the first character that is no digit, so "8x" is caught by
         // comparing `end`; an empty value or one too large for an int sets `failure`. "-3" does
         // parse and falls to the lower bound. 0 must stay refused, because RunCli reads a count
         // that is not positive as a wish for the default number of workers.
         if (failure != std::errc() || end != value.data() + value.size() || jobs < 1 ||
             jobs > kMaxJobs) {
             error = "--jobs は 1 から " + std::to_string(kMaxJobs) + " までの数です: " + value;
             return false;
         }
         state.options.jobs = jobs;
         return true;
     },
     OptionSection::Output,
     kRunTest,
     "N",
     OptionValue::Number,
     {},
     "N 個のﾌｧｲﾙを同時に処理する (初期値: 使えるCPUの数。\n元ﾌｧｲﾙを残すときは 1 MiB "
     "以上のﾌｧｲﾙの数まで)。結果の\n報告と質問はﾌｧｲﾙの順に出ます。--compress のときは\n1 "
     "個ずつ処理します"},
    {"--key-method", OptionKind::Value,
     [](ParseState& state, const std::string& value, std::string& error) {
         const int index = ChoiceIndex(value, {"normal", "direct", "hex", "file"});
         if (index < 0) {
             error = "--key-method は normal, direct, hex, file のいずれかです: " + value;
             return false;
         }
         // The cast relies on the list above standing in the order of KeyInputMethod.
         state.options.settings.RadioKeyInput = engine::KeyInputMethod(index);
         state.keyMethodGiven = true;
         return true;
     },
     OptionSection::Key, kRunTest, "M", OptionValue::Choice, "normal direct hex file",
     "normal (テキスト通常入力、初期値), direct (テキスト直接入力),\nhex (テキスト16進入力), file "
     "(ファイル鍵入力)"},
    {"--key-file",
     OptionKind::Value,
     [](ParseState& state, const std::string& value, std::string&) {
         // Only the path is noted. Whether it agrees with the key method is settled by
         // CheckOptionsTogether, as --key-method may still follow.
         state.options.settings.EditKeyFile = value;
         state.keyFileGiven = true;
         return true;
     },
     OptionSection::Key,
     kRunTest,
     "PATH",
     OptionValue::File,
     {},
     "鍵ファイル (ファイル鍵入力)"},
    // Read before any other option wherever they stand (AsksHelpOrVersion).
    {"--help",
     OptionKind::Flag,
     nullptr,
     OptionSection::Other,
     kForRun | kForTest | kForInfo,
     {},
     OptionValue::None,
     {},
     "この説明を表示する",
     "-h"},
    {"--version",
     OptionKind::Flag,
     nullptr,
     OptionSection::Other,
     kForRun | kForTest | kForInfo,
     {},
     OptionValue::None,
     {},
     "バージョンを表示する"},
    // Never from the command line: other users can read it there.
    {"--key", OptionKind::Refused, nullptr},
    {"--password", OptionKind::Refused, nullptr},
    {"--no-feal",
     OptionKind::Flag,
     SetSetting<&JobSettings::CBFeal, false>,
     OptionSection::Cipher,
     kRunTest,
     {},
     OptionValue::None,
     {},
     "FEAL を使わない"},
    {"--des",
     OptionKind::Flag,
     SetSetting<&JobSettings::CBDes, true>,
     OptionSection::Cipher,
     kRunTest,
     {},
     OptionValue::None,
     {},
     "DES も使う"},
    {"--idea",
     OptionKind::Flag,
     SetSetting<&JobSettings::CBIdea, true>,
     OptionSection::Cipher,
     kRunTest,
     {},
     OptionValue::None,
     {},
     "IDEA も使う"},
    {"--cbc",
     OptionKind::Flag,
     SetSetting<&JobSettings::RadioChain, container::ChainChoice::Cbc>,
     OptionSection::Cipher,
     kRunTest,
     {},
     OptionValue::None,
     {},
     "CBC(Cipher Block Chaining) で連鎖する (初期値は ECB)"},
    {"--no-header",
     OptionKind::Flag,
     SetSetting<&JobSettings::CBNoHeader, true>,
     OptionSection::Header,
     kRunTest,
     {},
     OptionValue::None,
     {},
     "ﾍｯﾀﾞを使用しない (通常は指定しないでください)"},
    {"--encrypt-name",
     OptionKind::Flag,
     SetSetting<&JobSettings::CBCryptFN, true>,
     OptionSection::Header,
     kForRun,
     {},
     OptionValue::None,
     {},
     "ﾍｯﾀﾞ内のﾌｧｲﾙ名を暗号化"},
    {"--compress",
     OptionKind::Flag,
     SetSetting<&JobSettings::cbComp, true>,
     OptionSection::Output,
     kRunTest,
     {},
     OptionValue::None,
     {},
     "圧縮/解凍 (LHA) を行う"},
    {"--auto-rename",
     OptionKind::Flag,
     SetSetting<&JobSettings::CBAutoRen, true>,
     OptionSection::Output,
     kForRun,
     {},
     OptionValue::None,
     {},
     "同一ファイルが存在する時、自動的にリネームする\n("
     "指定しないと、そのファイルは処理せずに報告します)"},
    {"--encrypt-containers",
     OptionKind::Flag,
     SetSetting<&JobSettings::CBDontQav, false>,
     OptionSection::Target,
     kForRun,
     {},
     OptionValue::None,
     {},
     "暗号化で QAVファイルも対象にする (初期値: QAVファイルは対象外)"},
    {"--decrypt-any",
     OptionKind::Flag,
     SetSetting<&JobSettings::CBOnlyQav, false>,
     OptionSection::Target,
     kForRun,
     {},
     OptionValue::None,
     {},
     "復号化で QAVファイル以外も対象にする (初期値: QAVファイルのみ)"},
    {"--no-keep-time",
     OptionKind::Flag,
     SetSetting<&JobSettings::CBTimeStamp, false>,
     OptionSection::Header,
     kForRun,
     {},
     OptionValue::None,
     {},
     "ﾀｲﾑｽﾀﾝﾌﾟの一致 をしない (復号時に更新日時を戻さない)"},
    {"--key-stdin",
     OptionKind::Flag,
     [](ParseState& state, const std::string&, std::string&) {
         // Provisional: CheckOptionsTogether refuses it together with a file key.
         state.options.keySource = KeySource::Stdin;
         return true;
     },
     OptionSection::Key,
     kRunTest,
     {},
     OptionValue::None,
     {},
     "鍵を標準入力の最初の1行から読む"},
    {"--porcelain",
     OptionKind::Flag,
     [](ParseState& state, const std::string&, std::string&) {
         state.options.porcelain = true;
         return true;
     },
     OptionSection::Script,
     kRunTest,
     {},
     OptionValue::None,
     {},
     "1 ﾌｧｲﾙにつき 1 行を標準出力に出す (標準出力にはそれ以外は\n出しません)。この形式は変えません "
     "(語を増やすことはあります):\n  結果<TAB>パス<TAB>出力パス<TAB>理由<LF>\n結果: encrypted, "
     "decrypted, tested, skipped, failed, kept\n(kept: "
     "出力は作ったが、削除するはずの元ﾌｧｲﾙが残った)\n出力パス: "
     "書き込んで名前の付いたﾌｧｲﾙ、無ければ空 "
     "(同名の\nﾌｧｲﾙがあってスキップしたときも空)。行は出力に名前が付いて\nから出ます\n理由: "
     "英小文字とハイフンの語 (ok, wrong-key, name-taken,\nnot-container, damaged-header, "
     "payload-length, count-byte,\narchive, output-place, source-kept, interrupted,\nno-container "
     "など)\nパスの中のバックスラッシュは \\\\、タブは \\t、改行は "
     "\\n、復帰は\n\\r、そのほかの制御文字は \\xHH (16進小文字2桁) と書きます。\nprintf '%b' "
     "で元の名前に戻せます。出力パスは空のことがあるので、\nawk -F'\\t' か cut -f で分けてください "
     "(bash の read は IFS が\nタブでも連続したタブを 1 "
     "つにまとめます)。\n標準出力に出るはずのほかの行 (wipe の in_file_size) "
     "は標準\nエラーに出ます"},
    {"--tree",
     OptionKind::Flag,
     [](ParseState& state, const std::string&, std::string&) {
         // Not checked against --out here, since that option may come later on the line.
         state.options.tree = true;
         return true;
     },
     OptionSection::Output,
     kForRun,
     {},
     OptionValue::None,
     {},
     "--out と一緒に: 指定したディレクトリの中での相対的な位置を\nDIR の下に保つ "
     "(直接指定したファイルは DIR そのものへ)。\n無いディレクトリは umask に従って作ります。DIR "
     "の外に出る\n出力先 (シンボリックリンク、ディレクトリでないもの) "
     "は\nそのファイルだけスキップして報告します"},
};

// How a step of the parse ended: the parse goes on, the options are
// complete (help or version), or the command line is wrong.
enum class ParseStep
{
    GoOn,
    Complete,
    Wrong,
};

// "--help", "-h" or "--version", wherever it stands, ends the parse with
// that command.
bool AsksHelpOrVersion(const std::string& arg, CliOptions& options)
{
    // Compares the whole word. ParseOption asks this before its other checks, so help is available
    // for info too. A word after "--", or one taken as the value of the option before it, does not
    // get here.
    if (arg == "--help" || arg == "-h") {
        options.command = Command::Help;
        return true;
    }
    if (arg == "--version") {
        options.command = Command::Version;
        return true;
    }
    return false;
}

// The command, the first word.
ParseStep ParseCommand(const std::string& command, CliOptions& options, std::string& error)
{
    // The bare word "help" counts only in the command's place; later on the line it is a path.
    if (command == "help") {
        options.command = Command::Help;
        return ParseStep::Complete;
    }
    if (AsksHelpOrVersion(command, options)) {
        return ParseStep::Complete;
    }
    if (command == "info") {
        options.command = Command::Info;
    } else if (command == "test") {
        options.command = Command::Test;
    } else if (const int mode = ChoiceIndex(command, {"auto", "encrypt", "decrypt"}); mode >= 0) {
        options.command = Command::Run;
        // The cast needs the list above in the order of ExecuteMode: auto 0, encrypt 1, decrypt 2.
        options.settings.RadioSelED = container::ExecuteMode(mode);
    } else {
        error = "不明なコマンドです: " + command;
        return ParseStep::Wrong;
    }
    return ParseStep::GoOn;
}

// The option `args[i]` (not a path), with its value; `i` moves past a value
// given as the next word.
ParseStep ParseOption(const std::vector<std::string>& args, size_t& i, ParseState& state,
                      std::string& error)
{
    const std::string& arg = args[i];
    CliOptions& options = state.options;
    if (AsksHelpOrVersion(arg, options)) {
        return ParseStep::Complete;
    }
    // Comes before the table lookup, so an unknown option gets this message too.
    if (options.command == Command::Info) {
        error = "info にオプションは指定できません: " + arg;
        return ParseStep::Wrong;
    }
    std::string name = arg, value;
    bool hasValue = false;
    // Only the first equals sign separates: "--out=a=b" gives the value "a=b". With "--out=" the
    // value is empty but counts as given, so the next word is not consumed.
    if (const auto eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        hasValue = true;
    }
    const auto rule = std::find_if(std::begin(kOptions), std::end(kOptions),
                                   [&](const OptionRule& r) { return r.name == name; });
    if (rule == std::end(kOptions)) {
        error = "不明なオプションです: " + arg;
        return ParseStep::Wrong;
    }
    // Options that decide where or how outputs are written: `test` writes
    // none.
    if (options.command == Command::Test && rule->kind != OptionKind::Refused &&
        (rule->commands & kForTest) == 0) {
        // Refused options are let past this check although their command bits are 0, so that `test
        // --key` gets the message about keys below instead of this one.
        error = "test は何も書き込まないので、このオプションは使えません: " + name;
        return ParseStep::Wrong;
    }
    switch (rule->kind) {
    case OptionKind::Refused:
        // The message leaves out the word itself, which may hold a key; the other messages do
        // repeat what was typed.
        error = "鍵はコマンドラインでは指定できません (端末から入力するか --key-stdin "
                "を使ってください)";
        return ParseStep::Wrong;
    case OptionKind::Value:
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                error = name + " には値が必要です";
                return ParseStep::Wrong;
            }
            // The next word is taken whatever it looks like, even with a leading dash. Moving `i`
            // here keeps the caller's loop from reading it again as a path or an option.
            value = args[++i];
        }
        break;
    case OptionKind::Flag:
        if (hasValue) {
            error = name + " は値を取りません";
            return ParseStep::Wrong;
        }
        break;
    }
    // For a flag `value` is still empty here. A rule that returns false has set `error`.
    return rule->apply(state, value, error) ? ParseStep::GoOn : ParseStep::Wrong;
}

// The rules between options, once all are read: paths given, --tree with
// --out, and where the key comes from.
bool CheckOptionsTogether(const ParseState& state, std::string& error)
{
    // `state` is const, but the options behind its reference are not: this function also completes
    // them, with the key method and the key source.
    CliOptions& options = state.options;
    container::JobSettings& s = options.settings;
    // Holds for info as well; only help and version get by without a path, as they never reach
    // this function.
    if (options.paths.empty()) {
        error = "ファイルまたはディレクトリを指定してください";
        return false;
    }
    if (options.tree && !options.settings.RadioDirIn) {
        error = "--tree は --out と一緒に使います";
        return false;
    }
    if (options.command == Command::Run || options.command == Command::Test) {
        if (state.keyFileGiven && !state.keyMethodGiven) {
            // Has to come before the next test, which reads the method. A lone "--key-file k" thus
            // selects the file method, whereas "--key-method hex --key-file k" keeps hex and is
            // refused further down.
            s.RadioKeyInput = engine::KeyInputMethod::KeyFile;
        }
        if (s.RadioKeyInput == engine::KeyInputMethod::KeyFile) {
            if (!state.keyFileGiven) {
                error = "--key-method file には --key-file が必要です";
                return false;
            }
            // Checked before keySource is overwritten below; afterwards the request for standard
            // input could no longer be seen.
            if (options.keySource == KeySource::Stdin) {
                error = "--key-stdin と --key-file は同時に指定できません";
                return false;
            }
            // Makes RunCli skip TakeKeyText, so no key text is asked for or read.
            options.keySource = KeySource::File;
        } else if (state.keyFileGiven) {
            error = "--key-file は --key-method file と一緒に使います";
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error)
{
    CliOptions options; // with the settings of the first start
    if (args.empty()) {
        error = "コマンドを指定してください (encrypt, decrypt, auto, test, info)";
        return std::nullopt;
    }
    // Refers to `options` above, which therefore has to outlive it and is what gets returned.
    ParseState state{options};
    bool optionsEnded = false;
    // The command first, then options and paths in any order.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        ParseStep step = ParseStep::GoOn;
        if (i == 0) {
            step = ParseCommand(arg, options, error);
        } else if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            // A lone "-" and an empty word count as paths. After "--" everything does, including a
            // second "--", because optionsEnded is tested first.
            options.paths.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else {
            // Takes `i` by reference and may move it past a value given as its own word.
            step = ParseOption(args, i, state, error);
        }
        switch (step) {
        case ParseStep::GoOn:
            break;
        case ParseStep::Complete:
            // Returns without CheckOptionsTogether, so "encrypt --help" works although no path was
            // given.
            return options;
        case ParseStep::Wrong:
            return std::nullopt;
        }
    }
    if (!CheckOptionsTogether(state, error)) {
        return std::nullopt;
    }
    return options;
}

std::vector<OptionDoc> OptionDocs()
{
    std::vector<OptionDoc> docs;
    for (const OptionRule& rule : kOptions) {
        if (rule.section != OptionSection::Hidden) {
            // Filled by position, so the order here has to follow the members of OptionDoc, which
            // differs from that of OptionRule.
            docs.push_back({rule.name, rule.alias, rule.value, rule.valueKind, rule.choices,
                            rule.commands, rule.section, rule.help});
        }
    }
    return docs;
}

std::string VersionText()
{
    // Joined with its neighbours by the compiler, so TESSARO_VERSION must be defined as a string
    // literal.
    return "tessaro-cli " TESSARO_VERSION "\n";
}

} // namespace tessaro::cli
