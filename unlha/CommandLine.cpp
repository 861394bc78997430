/*
 * Turns one command line into a Command in two stages. SplitWords cuts the line into words and
 * remembers which were quoted; ParseCommandLine then matches the word count and the first word
 * against the known forms and checks the rest by position. Switches must be bare and paths quoted,
 * so neither can pass for the other. The caller's Command is written only after a whole form has
 * matched.
 */
#include "CommandLine.h"

#include <vector>

namespace tessaro::unlha {
namespace {

struct Word
{
    std::string text;
    bool quoted = false;
};

// Splits at spaces; a word in double quotes runs to the next quote, which
// must end the word. A quote inside an unquoted word is an error.
bool SplitWords(std::string_view line, std::vector<Word>& words, std::string& error)
{
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        Word word;
        if (line[i] == '"') {
            // i is on the opening quote. In the line "a b" x it is 0, close becomes 4, the three
            // characters between are taken, and i moves to 5, the space.
            const size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) {
                error = "unterminated quotation";
                return false;
            }
            word.text = std::string(line.substr(i + 1, close - i - 1));
            word.quoted = true;
            i = close + 1;
            // The line may end right after the closing quote; otherwise a space has to follow, so
            // "a"b is refused instead of being read as two words.
            if (i < line.size() && line[i] != ' ') {
                error = "text after a closing quotation mark";
                return false;
            }
        } else {
            const size_t stop = line.find(' ', i);
            word.text = std::string(
                line.substr(i, stop == std::string_view::npos ? line.size() - i : stop - i));
            if (word.text.find('"') != std::string::npos) {
                error = "quotation mark inside a word";
                return false;
            }
            i += word.text.size();
        }
        words.push_back(std::move(word));
    }
    return true;
}

bool IsSwitch(const Word& w, std::string_view text)
{
    return !w.quoted && w.text == text;
}

bool IsPath(const Word& w)
{
    return w.quoted && !w.text.empty();
}

} // namespace

bool ParseCommandLine(std::string_view line, Command& command, std::string& error)
{
    std::vector<Word> words;
    if (!SplitWords(line, words, error)) {
        return false;
    }
    // The word count is part of the form: an a with five words matches no branch and ends at the
    // unknown command line error.
    if (words.size() == 6 && IsSwitch(words[0], "a")) {
        if (!IsSwitch(words[1], "-a1d0") || !IsSwitch(words[2], "-n")) {
            error = "compress command: expected the switches -a1d0 -n";
            return false;
        }
        const Word& work = words[3];
        // Two characters are the -w itself, so at least three are needed for a directory name to
        // remain after substr(2).
        if (!work.quoted || work.text.size() < 3 || work.text.compare(0, 2, "-w") != 0) {
            error = "compress command: expected a quoted \"-w<directory>\"";
            return false;
        }
        if (!IsPath(words[4]) || !IsPath(words[5])) {
            error = "compress command: expected a quoted archive path and a quoted source path";
            return false;
        }
        // Starting from a fresh Command clears fields that a former parse may have set, such as
        // outputDir.
        command = Command{};
        command.kind = Command::Kind::Compress;
        command.workDir = work.text.substr(2);
        command.archive = words[4].text;
        command.source = words[5].text;
        return true;
    }
    if (words.size() == 6 && IsSwitch(words[0], "e")) {
        if (!IsSwitch(words[1], "-a1x1") || !IsSwitch(words[3], "-n")) {
            error = "expand command: expected the switches -a1x1 -m1|-m2 -n";
            return false;
        }
        // Anything else in this place, -m3 or a quoted "-m1" included, leaves both false.
        const bool m1 = IsSwitch(words[2], "-m1");
        const bool m2 = IsSwitch(words[2], "-m2");
        if (!m1 && !m2) {
            error = "expand command: expected -m1 or -m2";
            return false;
        }
        if (!IsPath(words[4]) || !IsPath(words[5])) {
            error = "expand command: expected a quoted archive path and a quoted output directory";
            return false;
        }
        command = Command{};
        command.kind = Command::Kind::Expand;
        command.renameTaken = m2;
        command.archive = words[4].text;
        command.outputDir = words[5].text;
        return true;
    }
    if (words.size() == 4 && IsSwitch(words[0], "t")) {
        if (!IsSwitch(words[1], "-n")) {
            error = "compare command: expected the switch -n";
            return false;
        }
        if (!IsPath(words[2]) || !IsPath(words[3])) {
            error = "compare command: expected a quoted archive path and a quoted file path";
            return false;
        }
        command = Command{};
        command.kind = Command::Kind::Compare;
        command.archive = words[2].text;
        command.source = words[3].text;
        return true;
    }
    error = "unknown command line";
    return false;
}

} // namespace tessaro::unlha
