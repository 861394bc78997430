/*
 * Gives access to a registry tree kept in a file, through an in-memory copy (`m_view`) and one
 * current key. Value reads are answered from the copy, which opening, testing or deleting a key
 * first reads again from the file unless a batch is open. Writes become `Change` records that go
 * through `Submit`: outside a batch each is committed to the file at once; inside one it is
 * applied to the copy and queued until `CommitBatch` sends the whole queue in a single file
 * update. A key must be open before values can be written.
 */
#include "Registry.h"

#include <cstring>
#include <utility>

namespace tessaro::platform {

// One edit held as data rather than as a pointer into a tree, because a batched edit is applied
// twice: to `m_view` when submitted, and to the root that the file update hands over when
// committed.
struct Registry::Change
{
    enum class Kind
    {
        EnsureKey,
        SetValue,
        DeleteValue,
        DeleteKey,
    };
    Kind kind;
    std::vector<std::string> key;
    RegistryValue value;    // SetValue; the name alone for DeleteValue
    bool createKey = false; // SetValue: make the key again when it went missing

    // The name a failure of this change is reported under.
    std::string Name() const
    {
        if (kind == Kind::SetValue || kind == Kind::DeleteValue) {
            return value.name;
        }
        // Key names {"Software", "A"} give "\Software\A"; an empty list stands for the root and
        // gives "\".
        std::string path;
        for (const std::string& name : key) {
            path += '\\' + name;
        }
        return path.empty() ? "\\" : path;
    }

    // Makes the change on `root`; false when it cannot be made (a value for a
    // key that is gone).
    bool ApplyTo(RegistryKey& root) const
    {
        switch (kind) {
        case Kind::EnsureKey: {
            RegistryKey* k = &root;
            for (const std::string& name : key) {
                // `SubKey` hands back a key to descend into at each level, so parents are in place
                // before their children.
                k = &k->SubKey(name);
            }
            return true;
        }
        case Kind::SetValue: {
            RegistryKey* k = root.Find(key);
            // The key may have been deleted since it was opened. It is made again only if it was
            // opened with `canCreate`; otherwise the write is refused, so that a deletion is not
            // silently reversed.
            if (!k && createKey) {
                Change ensure{Kind::EnsureKey, key, {}, false};
                ensure.ApplyTo(root);
                k = root.Find(key);
            }
            if (!k) {
                return false;
            }
            k->SetValue(value);
            return true;
        }
        case Kind::DeleteValue:
            // A key or value that is already gone counts as deleted, so this kind of change is
            // never refused.
            if (RegistryKey* k = root.Find(key)) {
                k->RemoveValue(value.name);
            }
            return true;
        case Kind::DeleteKey: {
            // `key` must hold at least one name here, or `end() - 1` would be out of range;
            // `Registry::DeleteKey` turns the root away before it builds such a change.
            std::vector<std::string> parentPath(key.begin(), key.end() - 1);
            if (RegistryKey* parent = root.Find(parentPath)) {
                parent->RemoveSubKey(key.back());
            }
            return true;
        }
        }
        return false;
    }
};

namespace {

RegistryError Failure(RegistryErrorCode code, std::string name, std::string detail = {},
                      int systemError = 0)
{
    return RegistryError{code, std::move(name), systemError, std::move(detail)};
}

bool IsStringType(uint32_t type)
{
    return type == kRegString || type == kRegExpandString;
}

// True when `inner` is `outer` or lies below it (names compared as keys do).
bool IsAtOrBelow(const std::vector<std::string>& inner, const std::vector<std::string>& outer)
{
    // {"Software", "A", "B"} is below {"Software", "A"}, but not the other way round: a shorter
    // path cannot lie below a longer one.
    if (inner.size() < outer.size()) {
        return false;
    }
    for (size_t i = 0; i < outer.size(); ++i) {
        if (FoldName(inner[i]) != FoldName(outer[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string WithClosingPeriod(std::string_view text)
{
    std::string out(text);
    // The bytes of a multi-byte UTF-8 character are all above ".".
    if (!out.empty() && uint8_t(out.back()) > uint8_t('.')) {
        // "failed" gets a period; text ending in "." or ")" does not, as those bytes are not above
        // ".". The unsigned comparison matters: where char is signed, the last byte of a Japanese
        // character would count as negative and get none.
        out += '.';
    }
    return out;
}

// Builds the text from the code and the name alone; `detail` and `systemError` stay out of it and
// have to be read from their own fields.
std::string RegistryError::Message() const
{
    const char* pattern = nullptr;
    switch (code) {
    case RegistryErrorCode::MissingValue:
    case RegistryErrorCode::MissingKey:
        pattern = " の取得に失敗しました";
        break;
    case RegistryErrorCode::WrongType:
        pattern = " のﾃﾞｰﾀ型が不正です";
        break;
    case RegistryErrorCode::WriteFailed:
        pattern = " の設定に失敗しました";
        break;
    }
    return WithClosingPeriod("'" + name + "'" + pattern);
}

Registry::Registry(std::filesystem::path file) : m_file(std::move(file))
{
    Reload();
}

Registry::~Registry() = default;

std::vector<DamagedRegistryFile> Registry::TakeDamagedFiles()
{
    return std::exchange(m_damaged, {});
}

// Takes over the result of a file read as the new view. Pointers into the old tree must not be
// used afterwards. Reports of damaged files pile up until `TakeDamagedFiles` collects them.
void Registry::Adopt(RegistryRead read)
{
    m_view = std::move(read.root);
    m_fileError = read.error;
    if (read.damaged) {
        m_damaged.push_back(std::move(*read.damaged));
    }
}

// Starts afresh from the file: queued changes are dropped and no key is open afterwards.
void Registry::Reload()
{
    m_inBatch = false;
    m_batch.clear();
    m_current.reset();
    Adopt(ReadRegistryFile(m_file));
}

// Turns a path into key names from the root. A leading "\" makes it absolute; otherwise it
// continues from the current key, or from the root when none is open. With "\Software" open, "A\"
// gives {"Software", "A"}, one closing "\" being dropped. The depth limit applies to the joined
// path, not just to the part given.
std::optional<std::vector<std::string>> Registry::Resolve(std::string_view path) const
{
    std::vector<std::string> names;
    if (!path.empty() && path.front() == '\\') {
        path.remove_prefix(1);
    } else if (m_current) {
        names = *m_current;
    }
    if (!path.empty() && path.back() == '\\') {
        path.remove_suffix(1);
    }
    const auto below = SplitKeyNames(path);
    if (!below || names.size() + below->size() > kMaxKeyDepth) {
        return std::nullopt;
    }
    names.insert(names.end(), below->begin(), below->end());
    return names;
}

// Looks the key up anew on each call, since `m_view` is replaced as a whole and a kept pointer
// would dangle. Null when no key is open or the key has vanished from the view.
const RegistryKey* Registry::CurrentKey() const
{
    return m_current ? m_view.Find(*m_current) : nullptr;
}

std::string Registry::CurrentPath() const
{
    if (!m_current) {
        return {};
    }
    // The spelling the key has in the registry, as far as it is there.
    std::string path;
    const RegistryKey* key = &m_view;
    for (const std::string& name : *m_current) {
        // Once a name is missing, the remaining ones are added as they were given.
        key = key ? key->FindSubKey(name) : nullptr;
        path += '\\';
        path += key ? key->Name() : name;
    }
    return path.empty() ? "\\" : path;
}

void Registry::Refresh()
{
    // During a batch the view holds changes the file does not have yet; reading the file again
    // would lose them.
    if (!m_inBatch) {
        Adopt(ReadRegistryFile(m_file));
    }
}

RegistryStatus Registry::OpenKey(std::string_view path, bool canCreate)
{
    // Resolved before the current key is closed, because a relative path starts from it. A failure
    // from here on leaves no key open.
    const auto names = Resolve(path);
    m_current.reset();
    Refresh();
    if (!names) {
        return Failure(canCreate ? RegistryErrorCode::WriteFailed : RegistryErrorCode::MissingKey,
                       std::string(path), "not a valid key path");
    }
    if (!m_view.Find(*names)) {
        if (!canCreate) {
            return Failure(RegistryErrorCode::MissingKey, std::string(path));
        }
        if (RegistryStatus created = Submit(Change{Change::Kind::EnsureKey, *names, {}, false});
            !created.ok()) {
            return created;
        }
    }
    m_current = *names;
    m_currentCanCreate = canCreate;
    return {};
}

bool Registry::KeyExists(std::string_view path)
{
    const auto names = Resolve(path);
    Refresh();
    return names && m_view.Find(*names);
}

RegistryStatus Registry::DeleteKey(std::string_view path)
{
    const auto names = Resolve(path);
    Refresh();
    if (!names || names->empty()) {
        return Failure(RegistryErrorCode::WriteFailed, std::string(path),
                       names ? "HKEY_CURRENT_USER cannot be deleted" : "not a valid key path");
    }
    if (!m_view.Find(*names)) {
        return Failure(RegistryErrorCode::MissingKey, std::string(path));
    }
    // Deleting "\Software\A" also closes a current key "\Software\A\B", which would otherwise name
    // a key that is gone.
    if (m_current && IsAtOrBelow(*m_current, *names)) {
        m_current.reset();
    }
    return Submit(Change{Change::Kind::DeleteKey, *names, {}, false});
}

bool Registry::HasSubKeys() const
{
    const RegistryKey* key = CurrentKey();
    return key && key->HasSubKeys();
}

std::vector<std::string> Registry::GetKeyNames() const
{
    std::vector<std::string> names;
    if (const RegistryKey* key = CurrentKey()) {
        for (const RegistryKey* sub : key->SubKeys()) {
            names.push_back(sub->Name());
        }
    }
    return names;
}

std::vector<std::string> Registry::GetValueNames() const
{
    std::vector<std::string> names;
    if (const RegistryKey* key = CurrentKey()) {
        for (const RegistryValue& value : key->Values()) {
            names.push_back(value.name);
        }
    }
    return names;
}

bool Registry::ValueExists(std::string_view name) const
{
    const RegistryKey* key = CurrentKey();
    return key && key->FindValue(name);
}

std::optional<RegistryValueInfo> Registry::GetValueInfo(std::string_view name) const
{
    const RegistryKey* key = CurrentKey();
    const RegistryValue* value = key ? key->FindValue(name) : nullptr;
    if (!value) {
        return std::nullopt;
    }
    return RegistryValueInfo{value->type, value->data.size()};
}

RegistryResult<std::string> Registry::ReadString(std::string_view name) const
{
    const RegistryKey* key = CurrentKey();
    const RegistryValue* value = key ? key->FindValue(name) : nullptr;
    if (!value) {
        // A missing value, or no open key, reads as empty text and not as an error; `ReadInteger`
        // reports the same case as `MissingValue`.
        return std::string();
    }
    if (!IsStringType(value->type)) {
        return Failure(RegistryErrorCode::WrongType, std::string(name));
    }
    return DecodeRegistryString(value->data);
}

RegistryResult<int32_t> Registry::ReadInteger(std::string_view name) const
{
    const RegistryKey* key = CurrentKey();
    const RegistryValue* value = key ? key->FindValue(name) : nullptr;
    if (!value) {
        return Failure(RegistryErrorCode::MissingValue, std::string(name),
                       key ? "" : "the key is not there");
    }
    if (value->type != kRegInteger || value->data.size() != 4) {
        return Failure(RegistryErrorCode::WrongType, std::string(name));
    }
    // Stored lowest byte first, whatever the processor's byte order: 01 02 00 00 reads as 513, and
    // FF FF FF FF as -1.
    const std::vector<uint8_t>& d = value->data;
    return int32_t(uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 |
                   uint32_t(d[3]) << 24);
}

RegistryResult<bool> Registry::ReadBool(std::string_view name) const
{
    const RegistryResult<int32_t> number = ReadInteger(name);
    if (!number.ok()) {
        return number.error();
    }
    return number.value() != 0;
}

RegistryResult<std::vector<uint8_t>> Registry::ReadBinary(std::string_view name) const
{
    const RegistryKey* key = CurrentKey();
    const RegistryValue* value = key ? key->FindValue(name) : nullptr;
    if (!value) {
        return std::vector<uint8_t>();
    }
    // Only text and integers are refused; a value of another type is handed out as its raw bytes.
    if (IsStringType(value->type) || value->type == kRegInteger) {
        return Failure(RegistryErrorCode::WrongType, std::string(name));
    }
    return value->data;
}

RegistryResult<size_t> Registry::ReadBinaryData(std::string_view name, void* buffer,
                                                size_t size) const
{
    const RegistryKey* key = CurrentKey();
    const RegistryValue* value = key ? key->FindValue(name) : nullptr;
    if (!value) {
        return size_t(0);
    }
    if (IsStringType(value->type) || value->type == kRegInteger) {
        return Failure(RegistryErrorCode::WrongType, std::string(name));
    }
    // A value too large for the buffer fails as a whole, with nothing copied; a shorter one fills
    // the front and leaves the rest of the buffer untouched.
    if (value->data.size() > size) {
        return Failure(RegistryErrorCode::WrongType, std::string(name),
                       "the value holds " + std::to_string(value->data.size()) +
                           " bytes, more than the " + std::to_string(size) + " asked for");
    }
    if (!value->data.empty()) {
        std::memcpy(buffer, value->data.data(), value->data.size());
    }
    return value->data.size();
}

RegistryStatus Registry::WriteValue(std::string_view name, uint32_t type, std::vector<uint8_t> data)
{
    if (!m_current) {
        return Failure(RegistryErrorCode::WriteFailed, std::string(name), "no key is open");
    }
    if (!IsValidValueName(name)) {
        return Failure(RegistryErrorCode::WriteFailed, std::string(name),
                       "a value name must be UTF-8 without control characters");
    }
    // Passing on `m_currentCanCreate` lets the write restore a key that was deleted after it was
    // opened.
    return Submit(Change{Change::Kind::SetValue, *m_current,
                         RegistryValue{std::string(name), type, std::move(data)},
                         m_currentCanCreate});
}

RegistryStatus Registry::WriteString(std::string_view name, std::string_view text)
{
    auto data = EncodeRegistryString(text);
    if (!data) {
        return Failure(RegistryErrorCode::WriteFailed, std::string(name),
                       "the text is not UTF-8 or holds a zero character");
    }
    return WriteValue(name, kRegString, std::move(*data));
}

RegistryStatus Registry::WriteInteger(std::string_view name, int32_t value)
{
    const auto u = uint32_t(value);
    return WriteValue(name, kRegInteger,
                      {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)});
}

RegistryStatus Registry::WriteBool(std::string_view name, bool value)
{
    return WriteInteger(name, value ? 1 : 0);
}

RegistryStatus Registry::WriteBinaryData(std::string_view name, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // With size 0 the pointer is not used, so it may be null.
    return WriteValue(name, kRegBinary,
                      size ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>());
}

RegistryStatus Registry::DeleteValue(std::string_view name)
{
    // Passing this test also proves that a key is open, which `*m_current` below relies on.
    if (!ValueExists(name)) {
        return Failure(RegistryErrorCode::MissingValue, std::string(name));
    }
    return Submit(Change{Change::Kind::DeleteValue, *m_current,
                         RegistryValue{std::string(name), kRegNone, {}}, false});
}

void Registry::BeginBatch()
{
    // Must come before the flag is set, as `Refresh` does nothing inside a batch.
    Refresh();
    m_inBatch = true;
}

RegistryStatus Registry::CommitBatch()
{
    m_inBatch = false;
    if (m_batch.empty()) {
        return {};
    }
    // The queue is emptied before the commit, so changes that fail are not sent again by a later
    // batch.
    const std::vector<Change> changes = std::exchange(m_batch, {});
    RegistryStatus status = Commit(changes);
    if (!status.ok()) {
        // The view already shows the batch's changes; after a failed commit it has to go back to
        // what the file holds.
        Adopt(ReadRegistryFile(m_file));
    }
    return status;
}

void Registry::DiscardBatch()
{
    m_inBatch = false;
    if (!m_batch.empty()) {
        m_batch.clear();
        Adopt(ReadRegistryFile(m_file));
    }
}

// Inside a batch the change shows in the view at once, so later reads see it, and only a change
// the view accepts is queued.
RegistryStatus Registry::Submit(Change change)
{
    if (!m_inBatch) {
        return Commit({change});
    }
    if (!change.ApplyTo(m_view)) {
        return Failure(RegistryErrorCode::WriteFailed, change.Name(), "the key is not there");
    }
    m_batch.push_back(std::move(change));
    return {};
}

// Applies the changes in order within one file update, stopping at the first that is refused.
// `changes` must not be empty, as the error path takes its front; both callers see to that. The
// view is replaced only on success.
RegistryStatus Registry::Commit(const std::vector<Change>& changes)
{
    const Change* refused = nullptr;
    RegistryUpdate update = UpdateRegistryFile(m_file, [&](RegistryKey& root) {
        for (const Change& change : changes) {
            if (!change.ApplyTo(root)) {
                refused = &change;
                return false;
            }
        }
        return true;
    });
    if (update.damaged) {
        m_damaged.push_back(std::move(*update.damaged));
    }
    // Tested before `update.ok`, so that a refused change is reported under its own name and not
    // as a file error.
    if (refused) {
        return Failure(RegistryErrorCode::WriteFailed, refused->Name(),
                       "the key was deleted by another program");
    }
    if (!update.ok) {
        // Named as a save that stops at its first failed write reports it: by
        // the first value, since a key that could not be made fails the first
        // write into it.
        const Change* first = &changes.front();
        for (const Change& change : changes) {
            if (change.kind == Change::Kind::SetValue || change.kind == Change::Kind::DeleteValue) {
                first = &change;
                break;
            }
        }
        const std::filesystem::path& failed =
            update.failedFile.empty() ? m_file : update.failedFile;
        return Failure(RegistryErrorCode::WriteFailed, first->Name(),
                       update.step + ": " + RegistryErrorCause(update.error) + " (" +
                           failed.string() + ")",
                       update.error);
    }
    m_view = std::move(update.root);
    m_fileError = 0;
    return {};
}

} // namespace tessaro::platform
