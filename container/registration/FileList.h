#pragma once

#include "container/format/AccessFile.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The registration list without its widgets: the rows a run works through,
// with the texts the list shows. The window's list control and the
// command-line front end are views of it.
namespace tessaro::container {

// One registered file.
struct FileRow
{
    std::string caption;              // column 0: file name with extension, no directory
    std::string typeText;             // column 1: "QAV01" for a container, three blanks otherwise
    std::string sizeText;             // column 2: SizeText of the registered size
    std::string timeText;             // column 3: the modification time, local "yy/mm/dd hh:mm:ss"
    std::string dirText;              // column 4: the directory, ending in "/"
    std::unique_ptr<AccessFile> file; // owned by the row

    // True when column 1 marks a container.
    bool IsContainer() const { return typeText.starts_with("QAV"); }
    std::string FullPath() const { return dirText + caption; }

    // Whether the row is selected; only the list changes it, so that its
    // listener hears of every change (FileList::SetSelected).
    bool Selected() const { return m_selected; }

    uint64_t serial = 0; // order of registration, for the duplicate rule

private:
    friend class FileList;
    friend class RowIndex;
    bool m_selected = false;
    // The rows before and after this one that name the same file, in the
    // order of their serials (RowIndex).
    FileRow* m_samePrev = nullptr;
    FileRow* m_sameNext = nullptr;
};

// Told before and after rows are added or removed, and after rows change
// (their selection included), in the order an item model needs to follow:
// a view never sees the rows in a state it was not told of. Ranges are
// inclusive row indices.
class FileListListener
{
public:
    virtual ~FileListListener() = default;
    virtual void RowsAboutToBeAdded(int first, int last) = 0;
    virtual void RowsAdded(int first, int last) = 0;
    virtual void RowsAboutToBeRemoved(int first, int last) = 0;
    virtual void RowsRemoved(int first, int last) = 0;
    virtual void RowsChanged(int first, int last) = 0;
};

// The rows of a list by name and directory, so the duplicate rule needs no
// walk over the rows: an open-addressed table with one slot per file named,
// each with the hash of its name and directory, that builds no key string for
// a look-up. Rows that name the same file (allowed by a count of 0, or rows of
// one batch) hang together in serial order from their file's slot, so that
// adding or removing one costs the same however many there are.
class RowIndex final
{
public:
    void Insert(FileRow* row);
    void Erase(FileRow* row);
    // Whether a row with serial `lastSerial` or lower names `name` in `dir`.
    bool Contains(std::string_view dir, std::string_view name, uint64_t lastSerial) const;
    // Room for `count` files in all without growing.
    void Reserve(size_t count);

private:
    struct Slot
    {
        uint64_t hash = 0;
        FileRow* first = nullptr; // the lowest serial; none: the slot is free
        FileRow* last = nullptr;  // the highest serial
    };
    static uint64_t Hash(std::string_view dir, std::string_view name);
    // The slot of the file `name` in `dir`, or the free slot where it goes.
    size_t Find(uint64_t hash, std::string_view dir, std::string_view name) const;
    void Place(const Slot& slot);
    void Grow(size_t slots);

    std::vector<Slot> m_slots; // a power of two long, at most half of them taken
    size_t m_count = 0;        // slots taken
};

class FileList final
{
public:
    int Count() const { return int(m_rows.size()); }
    FileRow& Row(int i) { return *m_rows[size_t(i)]; }
    const FileRow& Row(int i) const { return *m_rows[size_t(i)]; }

    void SetListener(FileListListener* listener) { m_listener = listener; }

    // Adds `path` as a row unless one of the first `count` rows already names
    // the same file (same name and directory), the file's status cannot be
    // read, or it is not a regular file. Returns true when a row was added.
    bool RegisterFile(const std::filesystem::path& path, int count);

    // The same for a regular file that a directory scan found: `dirText` is
    // the directory as the list shows it (absolute, normal, ending in "/"),
    // and the size, modification time and first bytes are those the scan
    // read (`start` empty when the file is shorter than the magic or could
    // not be read), so the file is not looked up a second time.
    bool RegisterFound(const std::string& dirText, const std::string& name, int64_t size,
                       int64_t time, int count, const FileStart& start);

    // Rows registered between BeginBatch and EndBatch wait outside the list
    // (Count() does not see them) and join it at FlushBatch or EndBatch,
    // with one notice for all of them: a scan of many files tells its views
    // once per event pass instead of once per file.
    void BeginBatch() { ++m_batchDepth; }
    void FlushBatch();
    void EndBatch();

    // Removes row `i` and destroys its record.
    void RemoveRow(int i);

    // Selects or clears row `i`.
    void SetSelected(int i, bool selected);

    // Selects or clears rows `first` to `last` (inclusive, clamped to the
    // list); the listener hears of them in one notice.
    void SetSelectedRange(int first, int last, bool selected);

    // Removes every selected row; returns how many were removed.
    int RemoveSelected();

    // Selects every row; when every row was selected already, clears them all.
    void ToggleSelectAll();

private:
    // Whether one of the first `count` rows names `name` in `dirText`.
    bool IsRegistered(std::string_view dirText, std::string_view name, int count) const;
    // A new row for `name` in `dirText`, its record not made yet.
    static std::unique_ptr<FileRow> NewRow(const std::string& dirText, const std::string& name);
    // Reads the type of `row`'s file (or takes it from `start`), fills its
    // cells and adds it.
    void AddRow(std::unique_ptr<FileRow> row, int64_t size, int64_t time,
                const FileStart* start = nullptr);
    // The time text of `time`, the last one formatted again only when the
    // time differs (the files of one directory often share theirs).
    const std::string& TimeText(int64_t time);
    // Removes rows `first` to `last` (inclusive), telling the listener.
    void RemoveRange(int first, int last);

    // A run removes each row it has processed, mostly the first one: a
    // deque takes that away without moving the rows behind it.
    std::deque<std::unique_ptr<FileRow>> m_rows;
    // Every row of m_rows by its name and directory.
    RowIndex m_index;
    int64_t m_lastTime = 0;
    std::string m_lastTimeText; // TimeText of m_lastTime; empty before the first

    uint64_t m_nextSerial = 1;
    std::vector<std::unique_ptr<FileRow>> m_pending; // registered in an open batch
    int m_batchDepth = 0;
    FileListListener* m_listener = nullptr;
};

// A size as the list shows it: decimal, "," between groups of three digits,
// right-aligned with blanks in 13 characters (longer only for sizes of 10^10
// bytes and more).
std::string SizeText(int64_t size);

// `path` made absolute and normal as the system reads it: "." and repeated
// slashes go, and every ".." means the parent of the directory the system
// reaches before it, a symbolic link followed. Up to the last "..", the path
// is resolved as the system resolves it; what follows keeps its names. A
// path with a ".." that the system cannot follow stays as it was, absolute,
// so that it names what it named.
std::filesystem::path SystemNormalPath(const std::filesystem::path& path);

// Splits `path` into the list's name text and directory text (ending in "/"),
// of its SystemNormalPath.
void SplitRowPath(const std::filesystem::path& path, std::string& caption, std::string& dirText);

} // namespace tessaro::container
