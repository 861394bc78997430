#pragma once

#include "RegistryFile.h"
#include "RegistryTree.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The registry access object: the registry of the current user
// (HKEY_CURRENT_USER), kept in one file (RegistryFile.h), with the operations
// of the old registry object the program was written against: one key open
// at a time, typed values, keys deleted with everything under them. Every
// failure comes back as a RegistryError with the message the program shows.
namespace tessaro::platform {

enum class RegistryErrorCode
{
    MissingValue, // "'%s' の取得に失敗しました": the value is not there, or no key is open
    WrongType,    // "'%s' のﾃﾞｰﾀ型が不正です": the value is of another type
    WriteFailed,  // "'%s' の設定に失敗しました": the change could not be made or saved
    MissingKey,   // a key to open without creating, or to delete, is not there
};

struct RegistryError
{
    RegistryErrorCode code = RegistryErrorCode::MissingValue;
    std::string name;    // the value name; a key path ("\Software\...") for key operations
    int systemError = 0; // errno of a failed file operation, else 0
    std::string detail;  // the cause, for a detailed text; may be empty

    // The text the application's error report shows: the message of the code
    // with `name` in it, and the closing "." (WithClosingPeriod). A missing
    // key is reported as a value that could not be got.
    std::string Message() const;
};

// `text` as the application's error report shows it: a "." is appended
// unless the text is empty or its last character is "." or sorts before it.
std::string WithClosingPeriod(std::string_view text);

// A value or a RegistryError.
template <typename T> class [[nodiscard]] RegistryResult
{
public:
    RegistryResult(T value) : m_value(std::move(value)) {}
    RegistryResult(RegistryError error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    // The value; throws std::bad_optional_access after a failure.
    const T& value() const { return m_value.value(); }
    T value_or(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    // The failure; only after one.
    const RegistryError& error() const { return m_error.value(); }

private:
    std::optional<T> m_value;
    std::optional<RegistryError> m_error;
};

template <> class [[nodiscard]] RegistryResult<void>
{
public:
    RegistryResult() = default;
    RegistryResult(RegistryError error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    const RegistryError& error() const { return m_error.value(); }

private:
    std::optional<RegistryError> m_error;
};

using RegistryStatus = RegistryResult<void>;

struct RegistryValueInfo
{
    uint32_t type = kRegNone; // kRegString, kRegInteger, kRegBinary, ...
    size_t size = 0;          // bytes of data (a string's include its UTF-16 terminator)
};

class Registry final
{
public:
    // Reads the registry file `file` (by default where DefaultRegistryPath()
    // says). Outside a batch, OpenKey, KeyExists and DeleteKey read the file
    // afresh, so what other programs changed is seen; the values of the open
    // key are read from the picture taken then. Each committed change
    // refreshes the picture with the file as written.
    explicit Registry(std::filesystem::path file = DefaultRegistryPath());
    ~Registry(); // closes the key; an uncommitted batch is dropped
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    const std::filesystem::path& FilePath() const { return m_file; }

    // Damaged registry files met since the last call, each already set aside
    // (or, when that failed, left alone). The caller tells the user.
    std::vector<DamagedRegistryFile> TakeDamagedFiles();
    // errno when the file exists but could not be read at the last read, else
    // 0. The registry then reads as empty, and no change is written over it.
    int FileError() const { return m_fileError; }
    // Reads the file again; drops an uncommitted batch and closes the key.
    void Reload();

    // ----- Keys. A path with a leading "\" starts at HKEY_CURRENT_USER;
    // without, it starts at the open key (or at HKEY_CURRENT_USER when none
    // is open). Names are separated by "\"; "\" alone is HKEY_CURRENT_USER.

    // Makes the key at `path` the open key. When it is missing it is created
    // with `canCreate` (MissingKey without). A failed open leaves no key open.
    RegistryStatus OpenKey(std::string_view path, bool canCreate);
    void CloseKey() { m_current.reset(); }
    bool HasCurrentKey() const { return m_current.has_value(); }
    // "\Software\HarrowbyWorks\Tessaro", "\" for HKEY_CURRENT_USER, "" when
    // no key is open.
    std::string CurrentPath() const;
    bool KeyExists(std::string_view path);
    // Deletes the key at `path` with every subkey and value under it
    // (MissingKey when it is not there; HKEY_CURRENT_USER itself cannot be
    // deleted). An open key at or below it is closed.
    RegistryStatus DeleteKey(std::string_view path);

    // ----- The open key's contents (empty when no key is open).
    bool HasSubKeys() const;
    std::vector<std::string> GetKeyNames() const;   // by name, ignoring ASCII case
    std::vector<std::string> GetValueNames() const; // in the order they were first set
    bool ValueExists(std::string_view name) const;
    std::optional<RegistryValueInfo> GetValueInfo(std::string_view name) const;

    // ----- Reading values of the open key.

    // A string (REG_SZ or REG_EXPAND_SZ) up to its first zero character. A
    // missing value, or no open key, reads as "" and is no failure; another
    // type is WrongType.
    RegistryResult<std::string> ReadString(std::string_view name) const;
    // A 32-bit integer (REG_DWORD). Missing: MissingValue; another type (or a
    // dword of other than 4 bytes): WrongType.
    RegistryResult<int32_t> ReadInteger(std::string_view name) const;
    // An integer read as true when it is not zero; failures as ReadInteger.
    RegistryResult<bool> ReadBool(std::string_view name) const;
    // Copies binary data into `buffer` and returns its size. Any type but a
    // string or an integer counts as binary. A missing value (or no open key)
    // copies nothing and returns 0 without failure; a string, an integer, or
    // data longer than `size` is WrongType.
    RegistryResult<size_t> ReadBinaryData(std::string_view name, void* buffer, size_t size) const;
    // The whole of a binary value, under the rules of ReadBinaryData (a
    // missing value gives no bytes; GetValueInfo tells it apart from an empty
    // one).
    RegistryResult<std::vector<uint8_t>> ReadBinary(std::string_view name) const;

    // ----- Changing values of the open key. Outside a batch each change is
    // written to the file before the call returns; in a batch it is kept for
    // CommitBatch. A failure is WriteFailed naming the value: no key open, a
    // name with a control character or not UTF-8, a text that is not UTF-8
    // or holds a zero character, a key opened without creating that another
    // program deleted meanwhile, or the file could not be written.

    RegistryStatus WriteString(std::string_view name, std::string_view text);
    RegistryStatus WriteInteger(std::string_view name, int32_t value);
    RegistryStatus WriteBool(std::string_view name, bool value); // as 1 or 0
    RegistryStatus WriteBinaryData(std::string_view name, const void* data, size_t size);
    // MissingValue when there is no such value.
    RegistryStatus DeleteValue(std::string_view name);

    // ----- Batches: many changes in one locked rewrite of the file.
    //
    // BeginBatch reads the file afresh (the open key stays open). After it,
    // changes (key creation and deletion included) are made
    // only in memory, where reads see them, and are noted in order.
    // CommitBatch takes the file's lock, reads the file afresh, makes the
    // noted changes on it again, and writes it once. So values that another
    // program wrote meanwhile stay, unless the batch itself changed them. A
    // failed commit writes nothing; it names the first value the batch
    // changed (the first noted key when it changed no value), and the picture
    // is read from the file again. A batch that is not committed is dropped.
    void BeginBatch();
    RegistryStatus CommitBatch();
    void DiscardBatch();
    bool InBatch() const { return m_inBatch; }

private:
    struct Change;

    std::optional<std::vector<std::string>> Resolve(std::string_view path) const;
    const RegistryKey* CurrentKey() const;
    void Refresh();
    RegistryStatus WriteValue(std::string_view name, uint32_t type, std::vector<uint8_t> data);
    RegistryStatus Submit(Change change);
    RegistryStatus Commit(const std::vector<Change>& changes);
    void Adopt(RegistryRead read);

    std::filesystem::path m_file;
    RegistryKey m_view{"HKEY_CURRENT_USER"};
    int m_fileError = 0;
    std::vector<DamagedRegistryFile> m_damaged;
    std::optional<std::vector<std::string>> m_current; // key names from the root
    bool m_currentCanCreate = false;
    bool m_inBatch = false;
    std::vector<Change> m_batch;
};

} // namespace tessaro::platform
