#pragma once

#include "engine/KeyMaterial.h"

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

// The settings of a run and the rules on them that the window, the command
// line and the file job share: one home each, so the three cannot drift apart.
namespace tessaro::container {

// The round counts of FEAL-N that JobSettings::ComboBoxFeal chooses from, in
// the order of its list, and the entry chosen at the first start (16 rounds).
inline constexpr int kFealRoundChoices[] = {4, 8, 16, 32, 64};
inline constexpr int kDefaultFealChoice = 2;

// The round count of the ComboBoxFeal entry `index`; that of the default
// entry for an index outside the list.
constexpr int FealRoundsOf(int index)
{
    return index >= 0 && index < int(std::size(kFealRoundChoices))
               ? kFealRoundChoices[index]
               : kFealRoundChoices[kDefaultFealChoice];
}

// Items of the chaining mode radio group.
enum class ChainChoice : int
{
    Ecb = 0,
    Cbc = 1,
};

// Items of the execute radio group: what a run does with each row.
enum class ExecuteMode : int
{
    Automatic = 0, // decrypt containers, encrypt everything else
    Encrypt = 1,
    Decrypt = 2,
};

// Items of the source removal radio group.
enum class RemovalChoice : int
{
    Keep = 0,
    Delete = 1,
    Wipe = 2, // overwrite, then delete
};

// The number a removal choice is stored and chosen by (its item's index),
// and back; a number of no item gives no choice of the three, as before.
constexpr int RemovalChoiceNumber(RemovalChoice choice)
{
    return static_cast<int>(choice);
}
constexpr RemovalChoice RemovalChoiceFromNumber(int number)
{
    return static_cast<RemovalChoice>(number);
}

// Whether a run decrypts a row (else it encrypts it): always in
// ExecuteMode::Decrypt, in Automatic when the row is a container.
constexpr bool DecryptsRow(ExecuteMode mode, bool isContainer)
{
    return mode == ExecuteMode::Decrypt || (mode == ExecuteMode::Automatic && isContainer);
}

// The bytes of a typed key text the key takes, in CP932: the key field's
// length.
inline constexpr size_t kKeyTextBytes = 32;

// Whether a typed key text (UTF-8) can be a key, and why not.
enum class KeyTextFit
{
    Fits,
    NotCp932, // a character that CP932 cannot hold
    TooLong,  // more than kKeyTextBytes bytes in CP932
};
KeyTextFit CheckKeyText(std::string_view utf8);
inline bool KeyTextFits(std::string_view utf8)
{
    return CheckKeyText(utf8) == KeyTextFit::Fits;
}

// The settings a run reads, each named after the control that shows it, in
// slices: one for each page or dialog that holds them, which that page fills
// and takes back whole. Texts are UTF-8. Default-made, each holds the
// settings of the first start.

// Algorithm page.
struct AlgorithmSettings
{
    bool CBFeal = true;
    bool CBDes = false;
    bool CBIdea = false;
    int ComboBoxFeal = kDefaultFealChoice; // an index into kFealRoundChoices
    ChainChoice RadioChain = ChainChoice::Ecb;
};

// Key page.
struct KeySettings
{
    engine::KeyInputMethod RadioKeyInput = engine::KeyInputMethod::NormalText;
    std::string EditKeyText; // converted to CP932 for the key material
    std::string EditKeyFile;
};

// Command panel.
struct CommandSettings
{
    ExecuteMode RadioSelED = ExecuteMode::Automatic;
    bool cbComp = false;
};

// Other page: the header, the output and the source.
struct OutputSettings
{
    bool CBNoHeader = false;
    bool CBCryptFN = false;
    bool CBTimeStamp = true;
    bool RadioDirIn = false; // false: into the source's own directory
    std::string EditOutDir;
    RemovalChoice RadioDelete = RemovalChoice::Keep;
};

// Option settings dialog.
struct OptionSettings
{
    bool CBSelect = false;
    bool CBDontQav = true;
    bool CBOnlyQav = true;
    bool CBAutoRen = false;
};

// Everything a run reads. The host hands it over once, when the run starts;
// during a run the controls are locked.
struct JobSettings : AlgorithmSettings, KeySettings, CommandSettings, OutputSettings, OptionSettings
{
};

// The key material of a run, through engine::MakeKeyMaterial (its result),
// from the typed key text `utf8` in CP932 cut to the key field, or from the
// key file `keyFile`. Every copy of the key text made on the way is cleared.
engine::KeyMaterialResult MakeRunKey(engine::KeyInputMethod method, std::string_view utf8,
                                     const std::filesystem::path& keyFile, engine::KeyMaterial& key,
                                     engine::KeyFileRead* read);

} // namespace tessaro::container
