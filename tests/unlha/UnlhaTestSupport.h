#pragma once

#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Helpers for the archiver library tests: the library's real entry point
// (loaded with dlopen, as the program loads it), external LHA tools, and a
// byte-level builder of LHA archives for hostile and hand-made cases.
namespace tessaro::test {

namespace fs = std::filesystem;

using UnlhaFn = int (*)(void*, const char*, char*, unsigned long);

// The exported `Unlha` of the built libunlha32.so.
inline UnlhaFn LoadUnlha()
{
    static UnlhaFn fn = [] {
        void* handle = ::dlopen(TESSARO_UNLHA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        return handle != nullptr ? reinterpret_cast<UnlhaFn>(::dlsym(handle, "Unlha")) : nullptr;
    }();
    return fn;
}

using UnlhaExFn = int (*)(void*, const char*, char*, unsigned long, int (*)(void*), void*);

// The exported `UnlhaEx`, the entry point that can be told to stop.
inline UnlhaExFn LoadUnlhaEx()
{
    static UnlhaExFn fn = [] {
        void* handle = ::dlopen(TESSARO_UNLHA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        return handle != nullptr ? reinterpret_cast<UnlhaExFn>(::dlsym(handle, "UnlhaEx"))
                                 : nullptr;
    }();
    return fn;
}

// Runs one command line through `Unlha`; the message lands in `message`.
inline int CallUnlha(const std::string& line, std::string* message = nullptr)
{
    UnlhaFn fn = LoadUnlha();
    if (fn == nullptr) {
        ADD_FAILURE() << "cannot load Unlha from " << TESSARO_UNLHA_LIBRARY << ": " << ::dlerror();
        return -1;
    }
    char buffer[1024] = {};
    const int rc = fn(nullptr, line.c_str(), buffer, sizeof buffer);
    if (message != nullptr) {
        *message = buffer;
    }
    return rc;
}

inline std::string CompressLine(const fs::path& workDir, const fs::path& archive,
                                const fs::path& source)
{
    return "a -a1d0 -n \"-w" + workDir.string() + "/\" \"" + archive.string() + "\" \"" +
           source.string() + "\"";
}

inline std::string CompareLine(const fs::path& archive, const fs::path& file)
{
    return "t -n \"" + archive.string() + "\" \"" + file.string() + "\"";
}

inline std::string ExpandLine(const fs::path& archive, const fs::path& outputDir, char mode)
{
    return std::string("e -a1x1 -m") + mode + " -n \"" + archive.string() + "\" \"" +
           outputDir.string() + "/\"";
}

// The full path of an installed tool, or empty.
inline std::string FindTool(const std::string& name)
{
    const char* path = ::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t colon = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, colon - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = colon + 1;
    }
    return {};
}

struct RunResult
{
    int status = -1;    // exit status, or -1 when it did not exit normally
    std::string output; // stdout and stderr together
};

// Runs a tool with `args` in `cwd`, with the locale set to C.UTF-8.
inline RunResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                         const fs::path& cwd)
{
    RunResult result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return result;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(tool.c_str()));
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Every path below `root` with its content (files), "<dir>" or "-> target".
inline std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_symlink()) {
            entries[rel] = "-> " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            entries[rel] = "<dir>";
        } else {
            const auto bytes = ReadAll(e.path());
            entries[rel] = std::string(bytes.begin(), bytes.end());
        }
    }
    return entries;
}

// CRC-16 of LHA, bit by bit (independent of the library's table version).
inline uint16_t LhaCrc16(const uint8_t* data, size_t size)
{
    unsigned crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
        }
    }
    return static_cast<uint16_t>(crc);
}

inline uint16_t LhaCrc16(const std::vector<uint8_t>& data)
{
    return LhaCrc16(data.data(), data.size());
}

inline std::vector<uint8_t> Bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

// One member of a hand-made archive, stored (-lh0-) unless told otherwise.
struct RawMember
{
    int level = 2;
    std::string method = "-lh0-";
    std::string name;      // raw bytes: the name field (level 0) or file-name header
    std::string directory; // level 2: raw bytes of the directory header (0xFF separators)
    std::vector<uint8_t> data;
    std::optional<uint16_t> crc;      // the data's CRC unless given
    std::optional<uint16_t> unixMode; // level 2: a Unix permission header
    uint32_t modified = 0x5F5E1000;   // level 2: Unix time

    RawMember& Level(int v)
    {
        level = v;
        return *this;
    }
    RawMember& Method(std::string v)
    {
        method = std::move(v);
        return *this;
    }
    RawMember& Dir(std::string v)
    {
        directory = std::move(v);
        return *this;
    }
    RawMember& Crc(uint16_t v)
    {
        crc = v;
        return *this;
    }
    RawMember& Mode(uint16_t v)
    {
        unixMode = v;
        return *this;
    }
};

// A stored member named `name` (raw bytes) holding `data`.
inline RawMember Member(std::string name, const std::string& data = {})
{
    RawMember m;
    m.name = std::move(name);
    m.data.assign(data.begin(), data.end());
    return m;
}

inline void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Appends the bytes of a text, one at a time (GCC 12 at -O3 mistakes a range
// insert from a short string for an out-of-bounds copy).
inline void AppendBytes(std::vector<uint8_t>& out, const std::string& text)
{
    for (char c : text) {
        out.push_back(static_cast<uint8_t>(c));
    }
}

inline std::vector<uint8_t> EncodeMember(const RawMember& m)
{
    const uint16_t crc = m.crc.value_or(LhaCrc16(m.data));
    std::vector<uint8_t> h;
    if (m.level == 0) {
        h.resize(2);
        AppendBytes(h, m.method);
        PutLe(h, m.data.size(), 4);
        PutLe(h, m.data.size(), 4);
        PutLe(h, 0x5A2F6000, 4); // a DOS date and time
        h.push_back(0x20);
        h.push_back(0);
        h.push_back(static_cast<uint8_t>(m.name.size()));
        AppendBytes(h, m.name);
        PutLe(h, crc, 2);
        h[0] = static_cast<uint8_t>(h.size() - 2);
        unsigned sum = 0;
        for (size_t i = 2; i < h.size(); ++i) {
            sum += h[i];
        }
        h[1] = static_cast<uint8_t>(sum);
    } else {
        h.resize(2);
        AppendBytes(h, m.method);
        PutLe(h, m.data.size(), 4);
        PutLe(h, m.data.size(), 4);
        PutLe(h, m.modified, 4);
        h.push_back(0x20);
        h.push_back(2);
        PutLe(h, crc, 2);
        h.push_back('M');
        auto ext = [&h](uint8_t type, const std::vector<uint8_t>& data) {
            PutLe(h, 3 + data.size(), 2);
            h.push_back(type);
            h.insert(h.end(), data.begin(), data.end());
        };
        ext(0x00, {0, 0});
        const size_t headerCrcAt = h.size() - 2;
        ext(0x01, Bytes(m.name));
        if (!m.directory.empty()) {
            ext(0x02, Bytes(m.directory));
        }
        if (m.unixMode) {
            ext(0x50, {static_cast<uint8_t>(*m.unixMode), static_cast<uint8_t>(*m.unixMode >> 8)});
        }
        PutLe(h, 0, 2);
        if (((h.size()) & 0xFF) == 0) {
            h.push_back(0);
        }
        h[0] = static_cast<uint8_t>(h.size());
        h[1] = static_cast<uint8_t>(h.size() >> 8);
        const uint16_t headerCrc = LhaCrc16(h);
        h[headerCrcAt] = static_cast<uint8_t>(headerCrc);
        h[headerCrcAt + 1] = static_cast<uint8_t>(headerCrc >> 8);
    }
    h.insert(h.end(), m.data.begin(), m.data.end());
    return h;
}

inline std::vector<uint8_t> BuildArchive(const std::vector<RawMember>& members, bool endMark = true)
{
    std::vector<uint8_t> out;
    for (const RawMember& m : members) {
        const auto bytes = EncodeMember(m);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    if (endMark) {
        out.push_back(0);
    }
    return out;
}

} // namespace tessaro::test
