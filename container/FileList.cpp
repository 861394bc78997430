/*
 * Keeps the list of files to be worked on and an index from each row's directory and name to its
 * serial numbers, so that a duplicate is found without scanning the rows. Both ways of registering
 * a file end in AddRow, which fills in the display texts and then either appends the row or, while
 * a batch is open, parks it until FlushBatch. Rows and index change together, between the
 * listener's "about to" call and its "done" call. Serials rise in row order, and the duplicate
 * check relies on that.
 */
#include "FileList.h"

#include "QavFormat.h"

#include <algorithm>
#include <sys/stat.h>

namespace tessaro::container {

// Groups the digits by threes and pads on the left to 13 characters, so sizes line up: 1234567
// gets commas where 6 and 3 digits remain, giving "1,234,567" after four spaces. A negative size
// shows as 0; a longer text is returned unpadded.
std::string SizeText(int64_t size)
{
    std::string digits = std::to_string(size < 0 ? 0 : size);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped.push_back(',');
        }
        grouped.push_back(digits[i]);
    }
    constexpr size_t kWidth = 13;
    return grouped.size() < kWidth ? std::string(kWidth - grouped.size(), ' ') + grouped : grouped;
}

// Normalizes by text alone, without resolving symbolic links: "/a/b/../c.txt" gives "c.txt" and
// "/a/". A path ending in a slash gives an empty caption, which RegisterFile refuses.
void SplitRowPath(const std::filesystem::path& path, std::string& caption, std::string& dirText)
{
    const std::filesystem::path normal = std::filesystem::absolute(path).lexically_normal();
    caption = normal.filename().string();
    dirText = normal.parent_path().string();
    if (!dirText.ends_with('/')) {
        dirText.push_back('/');
    }
}

std::string FileList::Key(const FileRow& row)
{
    // A path cannot contain a NUL, so two different pairs of directory and name cannot run
    // together into the same key.
    return row.dirText + '\0' + row.caption;
}

bool FileList::IsRegistered(const FileRow& row, int count) const
{
    // Only rows that existed before the current batch count as duplicates.
    count = std::clamp(count, 0, Count());
    if (count == 0) {
        return false;
    }
    // Serials rise with the row index, so the serial of row count - 1 divides old rows from new.
    // With count 2 and serials 4 and 9, a match with serial 12 is no duplicate.
    const uint64_t last = m_rows[size_t(count) - 1]->serial;
    const auto it = m_index.find(Key(row));
    return it != m_index.end() && std::any_of(it->second.begin(), it->second.end(),
                                              [last](uint64_t serial) { return serial <= last; });
}

bool FileList::RegisterFile(const std::filesystem::path& path, int count)
{
    auto row = std::make_unique<FileRow>();
    SplitRowPath(path, row->caption, row->dirText);
    if (row->caption.empty() || IsRegistered(*row, count)) {
        return false;
    }
    // Only regular files: a FIFO or a device in a run would hang or do harm.
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is accepted, with the size and time
    // of its target.
    if (::stat(row->FullPath().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    AddRow(std::move(row), int64_t(st.st_size), int64_t(st.st_mtime));
    return true;
}

// Takes size and time from the caller without a stat here. The directory text needs the trailing
// slash that SplitRowPath adds, or the same file would get a different key.
bool FileList::RegisterFound(const std::string& dirText, const std::string& name, int64_t size,
                             int64_t time, int count, int directoryFd)
{
    auto row = std::make_unique<FileRow>();
    row->caption = name;
    row->dirText = dirText;
    if (row->caption.empty() || IsRegistered(*row, count)) {
        return false;
    }
    AddRow(std::move(row), size, time, directoryFd);
    return true;
}

void FileList::AddRow(std::unique_ptr<FileRow> row, int64_t size, int64_t time, int directoryFd)
{
    row->file = std::make_unique<AccessFile>(row->FullPath());
    // This code stays in place for a file too short to be opened.
    int typeCode = 3;
    // A file shorter than the magic cannot be a container: no need to open it.
    if (size >= int64_t(qav::kMagicSize)) {
        if (directoryFd >= 0) {
            row->file->ReadForDisplayAt(directoryFd, row->caption.c_str(), typeCode);
        } else {
            row->file->ReadForDisplay(typeCode);
        }
    }
    row->typeText = std::string(TypeText(typeCode));
    row->sizeText = SizeText(size);
    row->timeText = FormatTimeText(time);
    row->file->RegisteredTime = time;
    row->file->RegisteredSize = size;
    // Numbered before the batch check, so parked rows keep their order of registration.
    row->serial = m_nextSerial++;
    if (m_batchDepth > 0) {
        // A parked row is in neither the index nor the row count, and the listener hears of it
        // when the batch is flushed.
        m_pending.push_back(std::move(row));
        return;
    }
    const int at = Count();
    if (m_listener) {
        m_listener->RowsAboutToBeAdded(at, at);
    }
    // The key is built from the row, so this must come before the move below.
    m_index[Key(*row)].push_back(row->serial);
    m_rows.push_back(std::move(row));
    if (m_listener) {
        m_listener->RowsAdded(at, at);
    }
}

void FileList::FlushBatch()
{
    if (m_pending.empty()) {
        return;
    }
    const int first = Count();
    // The range is inclusive: 3 parked rows behind 5 existing ones are announced as 5 to 7.
    const int last = first + int(m_pending.size()) - 1;
    m_rows.reserve(m_rows.size() + m_pending.size());
    if (m_listener) {
        m_listener->RowsAboutToBeAdded(first, last);
    }
    for (auto& row : m_pending) {
        m_index[Key(*row)].push_back(row->serial);
        m_rows.push_back(std::move(row));
    }
    m_pending.clear();
    if (m_listener) {
        m_listener->RowsAdded(first, last);
    }
}

void FileList::EndBatch()
{
    // Each EndBatch flushes, including one that closes an inner batch; rows added afterwards are
    // parked again until the depth is 0.
    FlushBatch();
    m_batchDepth = std::max(m_batchDepth - 1, 0);
}

// Expects 0 <= first <= last < Count(); the callers see to that. The index is cleared first
// because the keys are read from the rows.
void FileList::RemoveRange(int first, int last)
{
    if (m_listener) {
        m_listener->RowsAboutToBeRemoved(first, last);
    }
    for (int i = first; i <= last; ++i) {
        const FileRow& row = *m_rows[size_t(i)];
        if (auto it = m_index.find(Key(row)); it != m_index.end()) {
            // Removes just this row's serial, as another row may share the key.
            std::erase(it->second, row.serial);
            if (it->second.empty()) {
                m_index.erase(it);
            }
        }
    }
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
    if (m_listener) {
        m_listener->RowsRemoved(first, last);
    }
}

void FileList::RemoveRow(int i)
{
    if (i >= 0 && i < Count()) {
        RemoveRange(i, i);
    }
}

void FileList::SetSelected(int i, bool selected)
{
    if (i < 0 || i >= Count() || m_rows[size_t(i)]->Selected() == selected) {
        return;
    }
    m_rows[size_t(i)]->m_selected = selected;
    if (m_listener) {
        m_listener->RowsChanged(i, i);
    }
}

// Sends one notification, spanning the first to the last changed row: if rows 2 and 5 change, it
// reports 2 to 5, unchanged rows between them included.
void FileList::SetSelectedRange(int first, int last, bool selected)
{
    first = std::max(first, 0);
    last = std::min(last, Count() - 1);
    int changedFirst = -1, changedLast = -1;
    for (int i = first; i <= last; ++i) {
        FileRow& row = *m_rows[size_t(i)];
        if (row.m_selected != selected) {
            row.m_selected = selected;
            changedFirst = changedFirst < 0 ? i : changedFirst;
            changedLast = i;
        }
    }
    if (m_listener && changedFirst >= 0) {
        m_listener->RowsChanged(changedFirst, changedLast);
    }
}

int FileList::RemoveSelected()
{
    // From the last row up, one contiguous run of selected rows at a time:
    // the rows before a run keep their indices, and each run moves the rows
    // behind it once.
    int removed = 0;
    for (int last = Count() - 1; last >= 0; --last) {
        if (!Row(last).Selected()) {
            continue;
        }
        int first = last;
        while (first > 0 && Row(first - 1).Selected()) {
            --first;
        }
        RemoveRange(first, last);
        removed += last - first + 1;
        // With rows 1, 2 and 4 selected, this removes 4 to 4, then 1 to 2, and returns 3. The loop
        // goes on below the run just removed.
        last = first;
    }
    return removed;
}

// Selects everything if at least one row was unselected, otherwise clears everything. The first
// pass reads each old state before overwriting it.
void FileList::ToggleSelectAll()
{
    bool anyUnselected = false;
    for (auto& row : m_rows) {
        anyUnselected = anyUnselected || !row->Selected();
        row->m_selected = true;
    }
    if (!anyUnselected) {
        for (auto& row : m_rows) {
            row->m_selected = false;
        }
    }
    if (m_listener && !m_rows.empty()) {
        m_listener->RowsChanged(0, Count() - 1);
    }
}

} // namespace tessaro::container
