#include "FileList.h"

#include <algorithm>
#include <sys/stat.h>

namespace tessaro::container {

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
    return row.dirText + '\0' + row.caption;
}

bool FileList::RegisterFile(const std::filesystem::path& path, int count)
{
    auto row = std::make_unique<FileRow>();
    SplitRowPath(path, row->caption, row->dirText);
    if (row->caption.empty()) {
        return false;
    }
    // Only rows that existed before the current batch count as duplicates.
    const std::string key = Key(*row);
    count = std::clamp(count, 0, Count());
    if (count > 0) {
        const uint64_t last = m_rows[size_t(count) - 1]->serial;
        if (auto it = m_index.find(key); it != m_index.end()) {
            for (uint64_t serial : it->second) {
                if (serial <= last) {
                    return false;
                }
            }
        }
    }
    // Only regular files: a FIFO or a device in a run would hang or do harm.
    const std::string full = row->FullPath();
    struct stat st;
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    row->file = std::make_unique<AccessFile>(full);
    int typeCode = 3;
    row->file->ReadForDisplay(typeCode);
    row->typeText = std::string(TypeText(typeCode));
    row->sizeText = SizeText(int64_t(st.st_size));
    row->timeText = FormatTimeText(int64_t(st.st_mtime));
    row->file->RegisteredTime = int64_t(st.st_mtime);
    row->file->RegisteredSize = int64_t(st.st_size);
    row->serial = m_nextSerial++;
    const int at = Count();
    if (m_listener) {
        m_listener->RowsAboutToBeAdded(at, at);
    }
    m_index[key].push_back(row->serial);
    m_rows.push_back(std::move(row));
    if (m_listener) {
        m_listener->RowsAdded(at, at);
    }
    return true;
}

void FileList::RemoveRange(int first, int last)
{
    if (m_listener) {
        m_listener->RowsAboutToBeRemoved(first, last);
    }
    for (int i = first; i <= last; ++i) {
        const FileRow& row = *m_rows[size_t(i)];
        if (auto it = m_index.find(Key(row)); it != m_index.end()) {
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
        last = first;
    }
    return removed;
}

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
