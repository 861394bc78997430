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
    CliOptions& options;
    bool keyMethodGiven = false;
    bool keyFileGiven = false;
};

// One option of the table: applies `value` (empty for a flag); false with
// `error` set when the option cannot be used so.
struct OptionRule
{
    std::string_view name;
    OptionKind kind;
    bool (*apply)(ParseState& state, const std::string& value, std::string& error);
};

// The place of `value` in `choices`, or -1.
int ChoiceIndex(const std::string& value, std::initializer_list<std::string_view> choices)
{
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
    state.options.settings.*Member = To;
    return true;
}

using container::JobSettings;

constexpr OptionRule kOptions[] = {
    {"--feal", OptionKind::Value,
     [](ParseState& state, const std::string& value, std::string& error) {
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
         state.options.settings.CBFeal = true;
         state.options.settings.ComboBoxFeal = index;
         return true;
     }},
    {"--out", OptionKind::Value,
     [](ParseState& state, const std::string& value, std::string&) {
         state.options.settings.RadioDirIn = true;
         state.options.settings.EditOutDir = value;
         return true;
     }},
    {"--remove", OptionKind::Value,
     [](ParseState& state, const std::string& value, std::string& error) {
         const int index = ChoiceIndex(value, {"keep", "delete", "wipe"});
         if (index < 0) {
             error = "--remove は keep, delete, wipe のいずれかです: " + value;
             return false;
         }
         state.options.settings.RadioDelete = container::RemovalChoice(index);
         return true;
     }},
    {"--jobs", OptionKind::Value,
     [](ParseState& state, const std::string& value, std::string& error) {
         int jobs = 0;
         const auto [end, failure] =
             std::from_chars(value.data(), value.data() + value.size(), jobs);
         if (failure != std::errc() || end != value.data() + value.size() || jobs < 1 ||
             jobs > kMaxJobs) {
             error = "--jobs は 1 から " + std::to_string(kMaxJobs) + " までの数です: " + value;
             return false;
         }
         state.options.jobs = jobs;
         return true;
     }},
    {"--key-method", OptionKind::Value,
     [](ParseState& state, const std::string& value, std::string& error) {
         const int index = ChoiceIndex(value, {"normal", "direct", "hex", "file"});
         if (index < 0) {
             error = "--key-method は normal, direct, hex, file のいずれかです: " + value;
             return false;
         }
         state.options.settings.RadioKeyInput = engine::KeyInputMethod(index);
         state.keyMethodGiven = true;
         return true;
     }},
    {"--key-file", OptionKind::Value,
     [](ParseState& state, const std::string& value, std::string&) {
         state.options.settings.EditKeyFile = value;
         state.keyFileGiven = true;
         return true;
     }},
    // Never from the command line: other users can read it there.
    {"--key", OptionKind::Refused, nullptr},
    {"--password", OptionKind::Refused, nullptr},
    {"--no-feal", OptionKind::Flag, SetSetting<&JobSettings::CBFeal, false>},
    {"--des", OptionKind::Flag, SetSetting<&JobSettings::CBDes, true>},
    {"--idea", OptionKind::Flag, SetSetting<&JobSettings::CBIdea, true>},
    {"--cbc", OptionKind::Flag, SetSetting<&JobSettings::RadioChain, container::ChainChoice::Cbc>},
    {"--no-header", OptionKind::Flag, SetSetting<&JobSettings::CBNoHeader, true>},
    {"--encrypt-name", OptionKind::Flag, SetSetting<&JobSettings::CBCryptFN, true>},
    {"--compress", OptionKind::Flag, SetSetting<&JobSettings::cbComp, true>},
    {"--auto-rename", OptionKind::Flag, SetSetting<&JobSettings::CBAutoRen, true>},
    {"--encrypt-containers", OptionKind::Flag, SetSetting<&JobSettings::CBDontQav, false>},
    {"--decrypt-any", OptionKind::Flag, SetSetting<&JobSettings::CBOnlyQav, false>},
    {"--no-keep-time", OptionKind::Flag, SetSetting<&JobSettings::CBTimeStamp, false>},
    {"--key-stdin", OptionKind::Flag,
     [](ParseState& state, const std::string&, std::string&) {
         state.options.keySource = KeySource::Stdin;
         return true;
     }},
    {"--porcelain", OptionKind::Flag,
     [](ParseState& state, const std::string&, std::string&) {
         state.options.porcelain = true;
         return true;
     }},
    {"--tree", OptionKind::Flag,
     [](ParseState& state, const std::string&, std::string&) {
         state.options.tree = true;
         return true;
     }},
};

// Options that decide where or how outputs are written: `test` writes none.
constexpr std::string_view kWritingOptions[] = {
    "--out",         "--remove",       "--tree",         "--auto-rename", "--encrypt-containers",
    "--decrypt-any", "--no-keep-time", "--encrypt-name",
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
    if (options.command == Command::Info) {
        error = "info にオプションは指定できません: " + arg;
        return ParseStep::Wrong;
    }
    std::string name = arg, value;
    bool hasValue = false;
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
    if (options.command == Command::Test &&
        std::find(std::begin(kWritingOptions), std::end(kWritingOptions), name) !=
            std::end(kWritingOptions)) {
        error = "test は何も書き込まないので、このオプションは使えません: " + name;
        return ParseStep::Wrong;
    }
    switch (rule->kind) {
    case OptionKind::Refused:
        error = "鍵はコマンドラインでは指定できません (端末から入力するか --key-stdin "
                "を使ってください)";
        return ParseStep::Wrong;
    case OptionKind::Value:
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                error = name + " には値が必要です";
                return ParseStep::Wrong;
            }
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
    return rule->apply(state, value, error) ? ParseStep::GoOn : ParseStep::Wrong;
}

// The rules between options, once all are read: paths given, --tree with
// --out, and where the key comes from.
bool CheckOptionsTogether(const ParseState& state, std::string& error)
{
    CliOptions& options = state.options;
    container::JobSettings& s = options.settings;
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
            s.RadioKeyInput = engine::KeyInputMethod::KeyFile;
        }
        if (s.RadioKeyInput == engine::KeyInputMethod::KeyFile) {
            if (!state.keyFileGiven) {
                error = "--key-method file には --key-file が必要です";
                return false;
            }
            if (options.keySource == KeySource::Stdin) {
                error = "--key-stdin と --key-file は同時に指定できません";
                return false;
            }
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
    ParseState state{options};
    bool optionsEnded = false;
    // The command first, then options and paths in any order.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        ParseStep step = ParseStep::GoOn;
        if (i == 0) {
            step = ParseCommand(arg, options, error);
        } else if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.paths.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else {
            step = ParseOption(args, i, state, error);
        }
        switch (step) {
        case ParseStep::GoOn:
            break;
        case ParseStep::Complete:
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

std::string HelpText()
{
    return R"(使い方: tessaro-cli encrypt|decrypt|auto [オプション] パス...
       tessaro-cli test [鍵のオプション] [アルゴリズム] [--no-header] [--compress] パス...
       tessaro-cli info ファイル...

ファイルを暗号化して .QAV ファイルにするか、.QAV ファイルを復号します。
パスにディレクトリを指定すると、サブディレクトリも含めてすべての
通常ファイルを登録します。同じファイルは一度だけ処理します。

コマンド:
  encrypt             暗号化する
  decrypt             復号化する
  auto                自動選択 (QAVファイルは復号、ほかは暗号化)
  test                QAVファイルを検査する (何も書き込みません。一時ファイルも作りません)
                      ﾍｯﾀﾞ (復号化と同じ検査)、鍵検査、ﾃﾞｰﾀの長さを確かめます。
                      --compress では復号したﾃﾞｰﾀをメモリ上で展開し、圧縮ﾌｧｲﾙの
                      長さと CRC を確かめます。--no-header では最後のﾌﾞﾛｯｸの
                      長さﾊﾞｲﾄを確かめます (アルゴリズムは暗号化したときと同じ指定)。
                      ディレクトリでは .QAV ファイル (先頭が QAV のもの) を検査します。
                      1 ﾌｧｲﾙ 1 行の結果を標準エラーに出します。
  info                ファイル情報を表示する (鍵は不要)

暗号アルゴリズム (初期値: FEAL 16段、ECB):
  --feal N            FEAL を使う、処理段数 N (4, 8, 16, 32, 64)
  --no-feal           FEAL を使わない
  --des               DES も使う
  --idea              IDEA も使う
  --cbc               CBC(Cipher Block Chaining) で連鎖する (初期値は ECB)

ヘッダ情報:
  --no-header         ﾍｯﾀﾞを使用しない (通常は指定しないでください)
  --encrypt-name      ﾍｯﾀﾞ内のﾌｧｲﾙ名を暗号化
  --no-keep-time      ﾀｲﾑｽﾀﾝﾌﾟの一致 をしない (復号時に更新日時を戻さない)

出力:
  --out DIR           出力ディレクトリを指定 (初期値: 元ファイルと同一ディレクトリ)
  --tree              --out と一緒に: 指定したディレクトリの中での相対的な位置を
                      DIR の下に保つ (直接指定したファイルは DIR そのものへ)。
                      無いディレクトリは umask に従って作ります。DIR の外に出る
                      出力先 (シンボリックリンク、ディレクトリでないもの) は
                      そのファイルだけスキップして報告します
  --auto-rename       同一ファイルが存在する時、自動的にリネームする
                      (指定しないと、そのファイルは処理せずに報告します)
  --remove MODE       元ﾌｧｲﾙの削除: keep (しない、初期値), delete (する),
                      wipe (する (ﾃﾞｨｽｸ上の痕跡も削除))
  --compress          圧縮/解凍 (LHA) を行う
  --jobs N            N 個のﾌｧｲﾙを同時に処理する (初期値: 使えるCPUの数。
                      元ﾌｧｲﾙを残すときは 1 MiB 以上のﾌｧｲﾙの数まで)。結果の
                      報告と質問はﾌｧｲﾙの順に出ます。--compress のときは
                      1 個ずつ処理します

対象:
  --encrypt-containers  暗号化で QAVファイルも対象にする (初期値: QAVファイルは対象外)
  --decrypt-any         復号化で QAVファイル以外も対象にする (初期値: QAVファイルのみ)

鍵 (コマンドラインでは指定できません):
  --key-method M      normal (テキスト通常入力、初期値), direct (テキスト直接入力),
                      hex (テキスト16進入力), file (ファイル鍵入力)
  --key-stdin         鍵を標準入力の最初の1行から読む
  --key-file PATH     鍵ファイル (ファイル鍵入力)
  鍵はふつう端末からエコーなしで入力します (暗号化のときは2回)。
  テキストの鍵は Shift_JIS で 32 バイトまで入力できますが、暗号に使われるのは
  最初の 8 バイト (FEAL と DES)、IDEA も使うときは最初の 16 バイトです
  (16進入力では 2 バイト目からの 16 桁、IDEA も使うときは 32 桁)。
  それより長い鍵には警告を出します。
  鍵ファイルは 1 バイトから 1GB までの通常のファイルです (デバイスや FIFO は使えません)。

終了コード:
  0    すべて処理しました
  1    鍵が入力されてないよ (鍵テキストが空)
  2    鍵が入力されてないよ (鍵ファイルが使えない)
  3    出力ディレクトリの指定が変
  4    書き込みに失敗したね
  5    読み込みに失敗したね
  6    鍵が違うみたいです
  7    メモリが確保できないよ
  8    アルゴリズムの指定が無効だよ
  9    UNLHA でエラー発生 (復号化した圧縮ﾌｧｲﾙを展開できなかったときも。圧縮ﾌｧｲﾙは残ります)
  10   コマンドラインの誤り
  11   処理は終わったが、スキップしたファイルか、削除するはずが残った元ﾌｧｲﾙがある
  130  中止した (SIGINT, SIGTERM, SIGHUP)。どのﾌｧｲﾙがどうなったかは標準エラーに出ます
  test では: 0 すべて正常、6 鍵検査が一致しないﾌｧｲﾙがある、11 壊れたﾌｧｲﾙがある
  (またはスキップしたパスがある)、5/7/9 読めない・メモリ不足・UNLHA が無い。
  複数あるときは 130, 5/7/9, 11, 6 の順に優先します。
  エラーで終わったときは、その原因 (ﾌｧｲﾙとｼｽﾃﾑのﾒｯｾｰｼﾞ) を「原因:」の行に出します。

スクリプト向けの出力:
  --porcelain         1 ﾌｧｲﾙにつき 1 行を標準出力に出す (標準出力にはそれ以外は
                      出しません)。この形式は変えません (語を増やすことはあります):
                        結果<TAB>パス<TAB>出力パス<TAB>理由<LF>
                      結果: encrypted, decrypted, tested, skipped, failed, kept
                      (kept: 出力は作ったが、削除するはずの元ﾌｧｲﾙが残った)
                      出力パス: 書き込んだﾌｧｲﾙ、無ければ空
                      理由: 英小文字とハイフンの語 (ok, wrong-key, name-taken,
                      not-container, damaged-header, payload-length, count-byte,
                      archive, output-place, source-kept, interrupted など)
                      パスの中のバックスラッシュは \\、タブは \t、改行は \n、復帰は
                      \r、そのほかの制御文字は \xHH (16進小文字2桁) と書きます。
                      printf '%b' で元の名前に戻せます。出力パスは空のことがあるので、
                      awk -F'\t' か cut -f で分けてください (bash の read は IFS が
                      タブでも連続したタブを 1 つにまとめます)。

その他:
  -h, --help          この説明を表示する
  --version           バージョンを表示する

設定 (レジストリ) は読み書きしません。どの環境でも同じ結果になります。

例:
  tessaro-cli encrypt --des --idea --cbc --remove wipe ~/Documents/report.doc
  tessaro-cli decrypt --out ~/restored ~/Documents/report.QAV
  echo "$KEY" | tessaro-cli auto --key-stdin --auto-rename /srv/backup
  echo "$KEY" | tessaro-cli test --key-stdin --porcelain /srv/backup
  tessaro-cli decrypt --tree --out ~/restored ~/archive
)";
}

std::string VersionText()
{
    return "tessaro-cli " TESSARO_VERSION "\n";
}

} // namespace tessaro::cli
