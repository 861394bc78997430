#pragma once

#include "Porcelain.h"

#include "container/registration/Registration.h"

#include <cstdio>

namespace tessaro::cli {

// Registration on a command line: every path left out is named on standard
// error (and in the porcelain report) and counted, so the exit status can say
// that the run was not whole.
class CliRegistrationHost final : public container::RegistrationHost
{
public:
    explicit CliRegistrationHost(std::FILE* porcelain) : m_porcelain(porcelain) {}
    void SetStatusText(std::string_view) override {}
    void ProcessEvents() override {}
    void SetScanning(bool) override {}
    void PassedOver(const container::PassedOverPath& passed) override
    {
        std::fprintf(stderr, "スキップ: %s: %s\n", Escaped(passed.path).c_str(),
                     OneLine(container::PassOverText(passed)).c_str());
        PrintPorcelain(m_porcelain, kOutcomeSkipped, passed.path, "",
                       PassOverReasonCode(passed.reason));
        ++count;
    }
    int count = 0;

private:
    std::FILE* m_porcelain;
};

} // namespace tessaro::cli
