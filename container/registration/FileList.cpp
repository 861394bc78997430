/*
 * Keeps the rows of the list and a hash index over them in step. RegisterFile and RegisterFound
 * refuse duplicates through the index and hand new rows to AddRow, which fills the texts, gives
 * out the serial and either appends the row or parks it for FlushBatch. Removals go through
 * RemoveRange, which takes rows out of the index before it destroys them. Rows stay in serial
 * order because they join at the end, and the duplicate rule relies on that.
 */
#include "FileList.h"

#include "container/format/QavFormat.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <utility>

namespace tessaro::container {

// A negative size shows as 0. For 1234567 the digits and commas take 9 characters, so 4 blanks go
// in front.
std::string SizeText(int64_t size)
{
    // From the last digit backwards into one buffer: 19 digits and 6 commas
    // at most, padded to the width with blanks.
    constexpr size_t kWidth = 13;
    char text[32];
    char* const end = text + sizeof text;
    char* at = end;
    auto rest = uint64_t(size < 0 ? 0 : size);
    int digits = 0;
    do {
        // The comma is written just before a fourth, seventh or later digit, so 100 gets none and
        // 1000 becomes "1,000".
        if (digits > 0 && digits % 3 == 0) {
            *--at = ',';
        }
        *--at = char('0' + rest % 10);
        rest /= 10;
        ++digits;
    } while (rest != 0);
    while (size_t(end - at) < kWidth) {
        *--at = ' ';
    }
    return std::string(at, end);
}

// Example: with /a/link pointing to /x/y, "/a/link/../b/c" splits into head "/a/link/.." and tail
// "b/c"; the head resolves to /x and the result is /x/b/c.
std::filesystem::path SystemNormalPath(const std::filesystem::path& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        return path;
    }
    // Lexically, "a/link/.." would be "a", where the system goes to the
    // parent of the link's target: the part up to the last ".." is resolved
    // by the system itself.
    std::filesystem::path head, tail;
    bool dotDotSeen = false;
    for (const auto& part : absolute) {
        if (part == "..") {
            // Names gathered since the previous ".." turn out to lie before this one, so they move
            // to the part the system resolves.
            head /= tail;
            head /= part;
            tail.clear();
            dotDotSeen = true;
        } else if (dotDotSeen) {
            tail /= part;
        } else {
            head /= part;
        }
    }
    if (!dotDotSeen) {
        return absolute.lexically_normal();
    }
    char* resolved = ::realpath(head.c_str(), nullptr);
    if (!resolved) {
        return absolute;
    }
    std::filesystem::path normal(resolved);
    std::free(resolved);
    // Joining an empty tail would leave a trailing slash, and the file name taken from the path
    // would then be empty.
    return tail.empty() ? normal : (normal / tail).lexically_normal();
}

// A path ending in a slash gives an empty caption, which RegisterFile refuses. The parent of "/a"
// is "/", which already ends in a slash and gets no second one.
void SplitRowPath(const std::filesystem::path& path, std::string& caption, std::string& dirText)
{
    const std::filesystem::path normal = SystemNormalPath(path);
    caption = normal.filename().string();
    dirText = normal.parent_path().string();
    if (!dirText.ends_with('/')) {
        dirText.push_back('/');
    }
}

uint64_t RowIndex::Hash(std::string_view dir, std::string_view name)
{
    // The multiplication makes the two parts unequal: with a plain XOR, swapping name and
    // directory would give the same hash, and equal texts would cancel to 0.
    const uint64_t h = std::hash<std::string_view>{}(dir)*0x9E3779B97F4A7C15ull;
    return h ^ std::hash<std::string_view>{}(name);
}

// Needs a table that is not empty and has a free slot, or the mask is meaningless and the probe
// does not end. Insert reserves room first; Erase and Contains return early when there is nothing
// to search.
size_t RowIndex::Find(uint64_t hash, std::string_view dir, std::string_view name) const
{
    const size_t mask = m_slots.size() - 1;
    size_t i = size_t(hash) & mask;
    while (m_slots[i].first && !(m_slots[i].hash == hash && m_slots[i].first->caption == name &&
                                 m_slots[i].first->dirText == dir)) {
        i = (i + 1) & mask;
    }
    return i;
}

// Compares no names: the slot's file must not be in the table yet, as holds when Grow refills an
// empty one.
void RowIndex::Place(const Slot& slot)
{
    const size_t mask = m_slots.size() - 1;
    size_t i = size_t(slot.hash) & mask;
    while (m_slots[i].first) {
        i = (i + 1) & mask;
    }
    m_slots[i] = slot;
}

void RowIndex::Grow(size_t slots)
{
    // A slot's home depends on the table length, so each taken slot is placed anew. Its stored
    // hash and row chain move with it; the rows themselves are not touched.
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(slots));
    for (const Slot& slot : old) {
        if (slot.first) {
            Place(slot);
        }
    }
}

void RowIndex::Reserve(size_t count)
{
    size_t slots = std::max<size_t>(m_slots.size(), 16);
    // Keeps at least half the slots free: 8 files fit in 16 slots, while 9 need 18 and so get 32.
    while (slots < 2 * count) {
        slots *= 2;
    }
    if (slots != m_slots.size()) {
        Grow(slots);
    }
}

void RowIndex::Insert(FileRow* row)
{
    // Must come before Find, because growing moves the slots and would leave the reference below
    // dangling.
    Reserve(m_count + 1);
    const uint64_t hash = Hash(row->dirText, row->caption);
    Slot& slot = m_slots[Find(hash, row->dirText, row->caption)];
    row->m_samePrev = row->m_sameNext = nullptr;
    if (!slot.first) {
        slot = {hash, row, row};
        ++m_count;
        return;
    }
    // The list adds its rows in the order of their serials: the new row is
    // the last of its file's.
    row->m_samePrev = slot.last;
    slot.last->m_sameNext = row;
    slot.last = row;
}

// Finds the slot by the row's own texts, so caption and dirText must not change while the row is
// indexed.
void RowIndex::Erase(FileRow* row)
{
    if (m_slots.empty()) {
        return;
    }
    const size_t mask = m_slots.size() - 1;
    size_t i = Find(Hash(row->dirText, row->caption), row->dirText, row->caption);
    Slot& slot = m_slots[i];
    // A later row of a chain has a predecessor, so a row that is neither first nor has one does
    // not belong to this slot.
    if (!slot.first || (slot.first != row && !row->m_samePrev)) {
        return; // not in the index
    }
    (row->m_samePrev ? row->m_samePrev->m_sameNext : slot.first) = row->m_sameNext;
    (row->m_sameNext ? row->m_sameNext->m_samePrev : slot.last) = row->m_samePrev;
    row->m_samePrev = row->m_sameNext = nullptr;
    if (slot.first) {
        return; // other rows still name the file
    }
    // Backward shift: each later slot of the probe run whose home lies at or
    // before the hole moves into it, so no look-up stops at a false end.
    for (size_t next = (i + 1) & mask; m_slots[next].first; next = (next + 1) & mask) {
        const size_t home = size_t(m_slots[next].hash) & mask;
        // Both distances wrap around the table end. With the hole at 5 and an entry at 7, home 4
        // gives 3 >= 2 and the entry moves; home 6 gives 1 >= 2 and it stays, since a look-up from
        // 6 does not cross the hole.
        if (((next - home) & mask) >= ((next - i) & mask)) {
            m_slots[i] = m_slots[next];
            i = next;
        }
    }
    m_slots[i] = {};
    --m_count;
}

bool RowIndex::Contains(std::string_view dir, std::string_view name, uint64_t lastSerial) const
{
    if (m_count == 0) {
        return false;
    }
    const Slot& slot = m_slots[Find(Hash(dir, name), dir, name)];
    // The first row of the chain has the lowest serial, so this one comparison answers for all
    // rows of the file.
    return slot.first && slot.first->serial <= lastSerial;
}

bool FileList::IsRegistered(std::string_view dirText, std::string_view name, int count) const
{
    // Only rows that existed before the current batch count as duplicates.
    count = std::clamp(count, 0, Count());
    if (count == 0) {
        return false;
    }
    // Turns a row count into a serial limit: if the first three rows have serials 1, 4 and 6, a
    // count of 3 accepts matches up to serial 6.
    return m_index.Contains(dirText, name, m_rows[size_t(count) - 1]->serial);
}

std::unique_ptr<FileRow> FileList::NewRow(const std::string& dirText, const std::string& name)
{
    auto row = std::make_unique<FileRow>();
    row->caption = name;
    row->dirText = dirText;
    return row;
}

const std::string& FileList::TimeText(int64_t time)
{
    // The test for an empty text is needed because 0, the initial m_lastTime, is also a valid
    // time. The returned reference shows another time after the next call with a different one, so
    // callers copy it.
    if (m_lastTimeText.empty() || time != m_lastTime) {
        m_lastTimeText = FormatTimeText(time);
        m_lastTime = time;
    }
    return m_lastTimeText;
}

bool FileList::RegisterFile(const std::filesystem::path& path, int count)
{
    auto row = std::make_unique<FileRow>();
    SplitRowPath(path, row->caption, row->dirText);
    // The duplicate check precedes the status call, so a file already listed is not looked up
    // again.
    if (row->caption.empty() || IsRegistered(row->dirText, row->caption, count)) {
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

bool FileList::RegisterFound(const std::string& dirText, const std::string& name, int64_t size,
                             int64_t time, int count, const FileStart& start)
{
    if (name.empty() || IsRegistered(dirText, name, count)) {
        return false;
    }
    // The start is passed even when it is empty, which makes AddRow classify from it instead of
    // opening the file.
    AddRow(NewRow(dirText, name), size, time, &start);
    return true;
}

void FileList::AddRow(std::unique_ptr<FileRow> row, int64_t size, int64_t time,
                      const FileStart* start)
{
    row->file = std::make_unique<AccessFile>(row->FullPath());
    int typeCode = qav::kTypeCodeOther;
    if (start) {
        row->file->ClassifyStart(start->Text(), typeCode);
    } else if (size >= int64_t(qav::kMagicSize)) {
        // A file shorter than the magic cannot be a container: no need to
        // open it.
        row->file->ReadForDisplay(typeCode);
    }
    row->typeText = std::string(TypeText(typeCode));
    row->sizeText = SizeText(size);
    row->timeText = TimeText(time);
    row->file->RegisteredTime = time;
    row->file->RegisteredSize = size;
    // Taken before the batch check, so waiting rows are numbered in order of registration too.
    row->serial = m_nextSerial++;
    if (m_batchDepth > 0) {
        m_pending.push_back(std::move(row));
        return;
    }
    const int at = Count();
    if (m_listener) {
        m_listener->RowsAboutToBeAdded(at, at);
    }
    // The index takes the raw pointer first, since the move below empties `row`; the record itself
    // stays at its address.
    m_index.Insert(row.get());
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
    const int last = first + int(m_pending.size()) - 1;
    // Growing once for the whole batch spares repeated rehashing in the loop. With 10 rows and 3
    // waiting, the notices name rows 10 to 12.
    m_index.Reserve(m_rows.size() + m_pending.size());
    if (m_listener) {
        m_listener->RowsAboutToBeAdded(first, last);
    }
    for (auto& row : m_pending) {
        m_index.Insert(row.get());
        m_rows.push_back(std::move(row));
    }
    m_pending.clear();
    if (m_listener) {
        m_listener->RowsAdded(first, last);
    }
}

void FileList::EndBatch()
{
    // An inner EndBatch flushes as well, though rows registered afterwards still wait until the
    // outermost batch ends.
    FlushBatch();
    m_batchDepth = std::max(m_batchDepth - 1, 0);
}

// The range must be valid, as it is not checked here. Erase reads each row's texts and relinks its
// neighbours, so it has to run while the rows still exist.
void FileList::RemoveRange(int first, int last)
{
    if (m_listener) {
        m_listener->RowsAboutToBeRemoved(first, last);
    }
    for (int i = first; i <= last; ++i) {
        m_index.Erase(m_rows[size_t(i)].get());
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
    // Setting the state a row already has sends no notice.
    if (i < 0 || i >= Count() || m_rows[size_t(i)]->Selected() == selected) {
        return;
    }
    m_rows[size_t(i)]->m_selected = selected;
    if (m_listener) {
        m_listener->RowsChanged(i, i);
    }
}

void FileList::SetSelectedRange(int first, int last, bool selected)
{
    first = std::max(first, 0);
    last = std::min(last, Count() - 1);
    int changedFirst = -1, changedLast = -1;
    for (int i = first; i <= last; ++i) {
        FileRow& row = *m_rows[size_t(i)];
        if (row.m_selected != selected) {
            row.m_selected = selected;
            // The notice spans the first to the last row that changed: if 2 and 5 change, it names
            // 2 to 5, unchanged rows between them included.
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
        // The loop's decrement then goes on just before the run. With rows 2, 3 and 5 selected, 5
        // goes first, then 2 to 3, and 3 is returned.
        last = first;
    }
    return removed;
}

void FileList::ToggleSelectAll()
{
    bool anyUnselected = false;
    // One pass both selects every row and notes whether any was unselected; the second pass clears
    // them when none was.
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
