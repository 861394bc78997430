#include "CliHost.h"

#include "platform/SecretText.h"

#include <cmath>

namespace tessaro::cli {

volatile std::sig_atomic_t CliHost::s_interrupted = 0;

CliHost::CliHost(container::FileList& list, const container::JobSettings& settings,
                 bool showProgress)
    : m_list(list), m_settings(settings), m_showProgress(showProgress)
{
}

CliHost::~CliHost()
{
    platform::ClearSecret(m_settings.EditKeyText);
}

void CliHost::Visit(int row) const
{
    const container::AccessFile* file = m_list.Row(row).file.get();
    if (file == m_current) {
        return;
    }
    if (m_current) {
        ReportPassedOver();
    }
    m_current = file;
    m_currentPath = m_list.Row(row).FullPath();
    m_currentIsContainer = m_list.Row(row).IsContainer();
    m_reason.clear();
    m_started = std::chrono::steady_clock::now();
}

void CliHost::ReportPassedOver() const
{
    // Without a message, the options that exclude a kind of file passed it over.
    const std::string reason = !m_reason.empty()      ? m_reason
                               : m_currentIsContainer ? "QAVファイルは対象外"
                                                      : "QAVファイルのみ";
    ClearProgressLine();
    std::fprintf(stderr, "スキップ: %s: %s\n", m_currentPath.c_str(), reason.c_str());
    ++m_passedOver;
    m_skipped.insert(m_current);
    m_current = nullptr;
}

bool CliHost::RowSelected(int row) const
{
    Visit(row);
    return m_list.Row(row).selected;
}

std::string CliHost::RowTypeText(int row) const
{
    Visit(row);
    return m_list.Row(row).typeText;
}

container::AccessFile& CliHost::RowFile(int row)
{
    Visit(row);
    return *m_list.Row(row).file;
}

std::string CliHost::ModeWord(const container::FileRow& row) const
{
    return container::DecryptsRow(m_settings.RadioSelED, row.IsContainer()) ? "復号化" : "暗号化";
}

void CliHost::RemoveRow(int row)
{
    ClearProgressLine();
    const container::FileRow& r = m_list.Row(row);
    std::fprintf(stderr, "%s: %s\n", ModeWord(r).c_str(), r.FullPath().c_str());
    if (r.file.get() == m_current) {
        m_current = nullptr;
    }
    m_list.RemoveRow(row);
}

void CliHost::SetStatusText(std::string_view) {}

namespace {

// A message on one line.
std::string Flat(std::string_view text)
{
    std::string flat(text);
    for (char& c : flat) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return flat;
}

} // namespace

void CliHost::ShowNotice(std::string_view text, std::string_view caption)
{
    ClearProgressLine();
    std::fprintf(stderr, "%.*s: %s\n", int(caption.size()), caption.data(), Flat(text).c_str());
}

int CliHost::ShowMessage(std::string_view text, std::string_view caption, container::MessageIcon,
                         container::MessageButtons buttons)
{
    ClearProgressLine();
    const std::string flat = Flat(text);
    std::fprintf(stderr, "%.*s: %s\n", int(caption.size()), caption.data(), flat.c_str());
    m_reason = std::string(caption) + ": " + flat;
    // Nobody to ask: never force an unknown format, never say yes.
    switch (buttons) {
    case container::MessageButtons::Ok:
        return container::kModalOk;
    case container::MessageButtons::OkCancel:
        return container::kModalCancel;
    case container::MessageButtons::YesNo:
        return container::kModalNo;
    }
    return container::kModalCancel;
}

std::optional<std::string> CliHost::AskOutputName(const std::string& offered)
{
    m_reason =
        "同名のファイルが存在します (" + offered + ")。--auto-rename で自動的にリネームできます";
    return std::nullopt;
}

void CliHost::ClearProgressLine() const
{
    if (m_progressDrawn) {
        std::fputs("\r\033[K", stderr);
        m_progressDrawn = false;
    }
}

void CliHost::SetProgress(int position)
{
    if (!m_showProgress || !m_current) {
        return;
    }
    if (position <= 0) {
        ClearProgressLine();
        return;
    }
    const double total = double(m_current->RegisteredSize);
    const double done = total * position / 100.0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    const double rate = seconds > 0 ? done / seconds / (1024 * 1024) : 0;
    constexpr int kWidth = 30;
    const int filled = position * kWidth / 100;
    std::fprintf(stderr, "\r\033[K%3d%% [%s%s] %.1f/%.1f MiB %.1f MiB/s %s", position,
                 std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(kWidth - filled), ' ').c_str(), done / (1024 * 1024),
                 total / (1024 * 1024), rate, m_currentPath.c_str());
    std::fflush(stderr);
    m_progressDrawn = true;
}

void CliHost::ProcessEvents()
{
    if (s_interrupted && m_job) {
        m_job->Cancel = 1; // stop the whole run; the stream removes its output
    }
}

int CliHost::Finish(container::FileJobResult result)
{
    ClearProgressLine();
    if (m_current) {
        if (s_interrupted) {
            std::fprintf(stderr, "中止: %s (処理せずに残しています)\n", m_currentPath.c_str());
        } else if (result == container::kJobDone) {
            ReportPassedOver();
        } else {
            std::fprintf(stderr, "エラー: %s\n", m_currentPath.c_str());
        }
        m_skipped.insert(m_current);
    }
    for (int i = 0; i < m_list.Count(); ++i) {
        const auto& row = m_list.Row(i);
        if (!m_skipped.contains(row.file.get())) {
            std::fprintf(stderr, "未処理: %s\n", row.FullPath().c_str());
        }
    }
    return m_passedOver;
}

} // namespace tessaro::cli
