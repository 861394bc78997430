/*
 * Makes the help, the bash completion script and the roff text of the options from the one table
 * that OptionDocs returns, so an option added there reaches all three. The help and the roff text
 * walk the sections in a fixed order and pick the options of each; the completion script ignores
 * sections and goes by the commands that take an option and the kind of its value. Small helpers
 * split texts into lines, build the option heads and escape for roff. Nothing is printed here:
 * each public function returns its whole text as a string.
 */
#include "OptionTexts.h"

#include "CliOptions.h"

#include <string_view>
#include <vector>

namespace tessaro::cli {
namespace {

// The groups of options in the order the help shows them, with the title
// and a note after the options.
struct SectionText
{
    OptionSection section;
    std::string_view title;
    // May be empty, and then nothing is written for it; otherwise its lines are split at line
    // feeds.
    std::string_view note;
};

// The order here is the order of the help and of the roff text. An option whose section has no
// entry here appears in neither, so a new section needs a line in this table.
constexpr SectionText kSections[] = {
    {OptionSection::Cipher, "暗号アルゴリズム (初期値: FEAL 16段、ECB)", {}},
    {OptionSection::Header, "ヘッダ情報", {}},
    {OptionSection::Output, "出力", {}},
    {OptionSection::Target, "対象", {}},
    {OptionSection::Key, "鍵 (コマンドラインでは指定できません)",
     "鍵はふつう端末からエコーなしで入力します (暗号化のときは2回)。\n"
     "テキストの鍵は Shift_JIS で 32 バイトまで入力できますが、暗号に使われるのは\n"
     "最初の 8 バイト (FEAL と DES)、IDEA も使うときは最初の 16 バイトです\n"
     "(16進入力では 2 バイト目からの 16 桁、IDEA も使うときは 32 桁)。\n"
     "それより長い鍵には警告を出します。\n"
     "鍵ファイルは 1 バイトから 1GB までの通常のファイルです (デバイスや FIFO は使えません)。"},
    {OptionSection::Script, "スクリプト向けの出力", {}},
    {OptionSection::Other, "その他", {}},
};

// The lines of `text`, split at line feeds.
std::vector<std::string_view> LinesOf(std::string_view text)
{
    // The views point into the caller's text, which must outlive them.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        // Ends the loop once the last line is taken. An empty text gives no lines, "a\n\nb" gives
        // "a", "" and "b", and a line feed at the very end adds no empty line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// "-h, --help" or "--feal N".
std::string Synopsis(const OptionDoc& doc)
{
    std::string text;
    if (!doc.alias.empty()) {
        text.append(doc.alias).append(", ");
    }
    text.append(doc.name);
    if (!doc.value.empty()) {
        text.append(" ").append(doc.value);
    }
    return text;
}

// The options of `commands`, separated by blanks.
std::string NamesFor(unsigned commands)
{
    std::string names;
    for (const OptionDoc& doc : OptionDocs()) {
        // One shared bit is enough: an option with commands 3 (run 1 + test 2) is named for
        // kForRun and for kForTest, but not for kForInfo.
        if ((doc.commands & commands) != 0) {
            names.append(names.empty() ? "" : " ").append(doc.name);
        }
    }
    return names;
}

// Text for roff: a backslash escaped, a line that would read as a request
// kept as text, and the minus signs of option names as minus signs.
std::string Roff(std::string_view text)
{
    // Works on one line at a time, because only the first character of `text` is checked for a
    // request. "--feal" becomes "\-\-feal". Markup such as "\fB" must be added outside this
    // function, or its backslash would be escaped too.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // A period or an apostrophe at the start of a line marks a roff request; the zero-width "\&"
    // before it makes it ordinary text.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

} // namespace

std::string HelpText()
{
    // The usage lines and the list of commands are written out by hand, unlike the options below,
    // so a new command has to be added here and in the completion script.
    std::string text = R"(使い方: tessaro-cli encrypt|decrypt|auto [オプション] パス...
       tessaro-cli test [鍵のオプション] [アルゴリズム] [--no-header] [--compress] パス...
       tessaro-cli info ファイル...

ファイルを暗号化して .QAV ファイルにするか、.QAV ファイルを復号します。
パスにディレクトリを指定すると、サブディレクトリも含めてすべての
通常ファイルを登録します。同じファイルは一度だけ処理します。
パスの ".." はシステムが開くとおりに解釈します (シンボリックリンクの先の親)。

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
                      検査するものが無いディレクトリはそう報告します (終了コード 11)。
                      1 ﾌｧｲﾙ 1 行の結果を標準エラーに出します。
  info                ファイル情報を表示する (鍵は不要。QAVﾌｧｲﾙでないものは
                      そう報告します)
)";
    const std::vector<OptionDoc> docs = OptionDocs();
    for (const SectionText& section : kSections) {
        text.append("\n").append(section.title).append(":\n");
        for (const OptionDoc& doc : docs) {
            // Going through the whole table for each section keeps the options of a section in
            // table order, even where the table mixes sections.
            if (doc.section != section.section) {
                continue;
            }
            // "  --opt VALUE" in 22 columns, the help beside it.
            std::string head = "  " + Synopsis(doc);
            const std::vector<std::string_view> lines = LinesOf(doc.help);
            // "  --feal N" is 10 characters long and gets 12 blanks. A head of 22 or more gets two
            // blanks, so its first help line starts further right while the following lines stay
            // at column 22.
            head += head.size() < 22 ? std::string(22 - head.size(), ' ') : "  ";
            for (size_t i = 0; i < lines.size(); ++i) {
                // The head goes out with the first help line, so an option with an empty help text
                // would not be listed at all.
                text.append(i == 0 ? head : std::string(22, ' ')).append(lines[i]).append("\n");
            }
        }
        for (const std::string_view line : LinesOf(section.note)) {
            text.append("  ").append(line).append("\n");
        }
    }
    text += R"(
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
       (読み込みの間に変更されたﾌｧｲﾙもスキップします。暗号化ﾌｧｲﾙは作りません)
  130  中止した (SIGINT, SIGTERM, SIGHUP)。どのﾌｧｲﾙがどうなったかは標準エラーに出ます
  test では: 0 すべて正常、6 鍵検査が一致しないﾌｧｲﾙがある、11 壊れたﾌｧｲﾙがある
  (またはスキップしたパスか、QAVﾌｧｲﾙの無いディレクトリがある)、5/7/9 読めない・
  メモリ不足・UNLHA が無い。複数あるときは 130, 5/7/9, 11, 6 の順に優先します。
  info では: 11 見つからないか、QAVﾌｧｲﾙでないﾌｧｲﾙがある。
  エラーで終わったときは、その原因 (ﾌｧｲﾙとｼｽﾃﾑのﾒｯｾｰｼﾞ) を「原因:」の行に出します。
  ｼｽﾃﾑのﾒｯｾｰｼﾞはロケール (LANG, LC_MESSAGES) の言語です。

標準エラーのﾒｯｾｰｼﾞと進行状況の行では、名前の中の制御文字を --porcelain と
同じく \t, \n, \r, \xHH と書きます。進行状況 (ﾌｧｲﾙ数 n/m、残り時間) は標準
エラーが端末のときだけ、端末の幅の 1 行に出します。
ﾌｧｲﾙが処理済みと報告するのは、出力ﾌｧｲﾙに名前が付いてからです。

設定 (レジストリ) は読み書きしません。どの環境でも同じ結果になります。

例:
  tessaro-cli encrypt --des --idea --cbc --remove wipe ~/Documents/report.doc
  tessaro-cli decrypt --out ~/restored ~/Documents/report.QAV
  echo "$KEY" | tessaro-cli auto --key-stdin --auto-rename /srv/backup
  echo "$KEY" | tessaro-cli test --key-stdin --porcelain /srv/backup
  tessaro-cli decrypt --tree --out ~/restored ~/archive
)";
    return text;
}

std::string BashCompletionScript()
{
    // Collects one case arm for each option that takes a value; the script matches them against
    // the word before the cursor.
    std::string values;
    for (const OptionDoc& doc : OptionDocs()) {
        std::string action;
        switch (doc.valueKind) {
        case OptionValue::None:
            // Continues the for loop, not the switch: a flag gets no arm, so the word after it is
            // completed as an option or a file.
            continue;
        case OptionValue::Choice:
            // compgen -W splits its word list at blanks, which is how the table separates the
            // choices.
            action = "mapfile -t COMPREPLY < <(compgen -W \"" + std::string(doc.choices) +
                     "\" -- \"$cur\")";
            break;
        case OptionValue::Number:
            // A number has nothing to suggest; the arm still returns, which keeps file names from
            // being offered.
            action = ":";
            break;
        case OptionValue::Directory:
            action = "_filedir -d";
            break;
        case OptionValue::File:
            action = "_filedir";
            break;
        }
        values += "        " + std::string(doc.name) + ")\n            " + action +
                  "\n            return\n            ;;\n";
    }
    // The order of the tests in the script matters. The first word can only be a command or one of
    // two options; after that the value of an option is settled before anything else, then a word
    // starting with "-" is completed from the options of the command, and what is left is taken as
    // a file name.
    return "# bash completion for tessaro-cli: its commands, options and their values.\n"
           "# Made from the option table of tessaro-cli when it is built.\n"
           "# shellcheck shell=bash\n"
           "\n"
           "_tessaro_cli()\n"
           "{\n"
           "    local cur prev words cword\n"
           "    _init_completion -s || return\n"
           "\n"
           "    local commands=\"encrypt decrypt auto test info\"\n"
           "    local run_options=\"" +
           NamesFor(kForRun) +
           "\"\n"
           "    local test_options=\"" +
           NamesFor(kForTest) +
           "\"\n"
           "    local info_options=\"" +
           NamesFor(kForInfo) +
           "\"\n"
           "\n"
           "    if ((cword == 1)); then\n"
           "        mapfile -t COMPREPLY < <(compgen -W \"$commands --help --version\" -- "
           "\"$cur\")\n"
           "        return\n"
           "    fi\n"
           "\n"
           "    case $prev in\n" +
           values +
           "    esac\n"
           "    # \"--opt=value\" forms.\n"
           "    if [[ $cur == --*=* ]]; then\n"
           "        return\n"
           "    fi\n"
           "\n"
           "    local command=${words[1]}\n"
           "    if [[ $cur == -* ]]; then\n"
           "        local options\n"
           "        case $command in\n"
           "            test) options=$test_options ;;\n"
           "            info) options=$info_options ;;\n"
           "            encrypt | decrypt | auto) options=$run_options ;;\n"
           "            *) return ;;\n"
           "        esac\n"
           "        mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
           "        return\n"
           "    fi\n"
           "    _filedir\n"
           "} &&\n"
           "    complete -F _tessaro_cli tessaro-cli\n";
}

std::string ManOptionsRoff()
{
    // Only the options are made here, as roff subsections with no page header.
    std::string roff;
    const std::vector<OptionDoc> docs = OptionDocs();
    for (const SectionText& section : kSections) {
        roff += ".SS \"" + Roff(section.title) + "\"\n";
        for (const OptionDoc& doc : docs) {
            if (doc.section != section.section) {
                continue;
            }
            // .TP takes the next line as the tag and indents what follows, so the alias, name and
            // placeholder have to stay together on one line.
            roff += ".TP\n";
            std::string tag;
            if (!doc.alias.empty()) {
                // The font changes (\fB bold, \fI italic, \fR back to roman) are put around text
                // that is already escaped.
                tag += "\\fB" + Roff(doc.alias) + "\\fR, ";
            }
            tag += "\\fB" + Roff(doc.name) + "\\fR";
            if (!doc.value.empty()) {
                tag += " \\fI" + Roff(doc.value) + "\\fR";
            }
            roff += tag + "\n";
            for (const std::string_view line : LinesOf(doc.help)) {
                // Each line is escaped by itself, so that one starting with a period is protected
                // wherever it stands in the help.
                roff += Roff(line) + "\n";
            }
            // Which commands take it, where not all of them do.
            if ((doc.commands & kForTest) == 0) {
                // Goes by the test bit alone: an option with commands 1 gets this line, one with
                // commands 3 does not.
                roff += "(test では使えません)\n";
            }
        }
        if (!section.note.empty()) {
            // A new paragraph ends the indent of the last .TP, so the note does not read as part
            // of that option's help.
            roff += ".PP\n";
            for (const std::string_view line : LinesOf(section.note)) {
                roff += Roff(line) + "\n";
            }
        }
    }
    return roff;
}

} // namespace tessaro::cli
