#include "CompressionStage.h"

#include "JobHost.h"

namespace tessaro::container {
namespace {

// The archiver library is not part of this build yet: binding it fails the
// way a missing library does, so a run with compression ends with result 9
// after the archiver's message.
class LibraryCompressionStage final : public CompressionStage
{
public:
    bool LoadArchiver(JobHost& host) override
    {
        host.ShowMessage("\"UNLHA\"のアドレスが取得できません", "UNLHAエラー", MessageIcon::Stop,
                         MessageButtons::YesNo);
        return false;
    }

    int LhaCompress(JobHost& host, const std::filesystem::path&, const std::filesystem::path&,
                    std::filesystem::path&) override
    {
        host.ShowMessage("UNLHAでエラー発生", "UNLHA32エラー", MessageIcon::Exclamation,
                         MessageButtons::Ok);
        return 9;
    }

    void LhaExpand(JobHost&, const std::filesystem::path&, const std::filesystem::path&,
                   bool) override
    {
    }
};

} // namespace

CompressionStage& ArchiverCompressionStage()
{
    static LibraryCompressionStage stage;
    return stage;
}

} // namespace tessaro::container
