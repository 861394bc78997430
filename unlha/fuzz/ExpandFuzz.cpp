// libFuzzer target: the bytes are an archive, expanded into a scratch
// directory. Besides the sanitizers' checks it stops when anything appears
// outside the output directory.
#include "unlha/Expand.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Scratch
{
    fs::path root;
    fs::path archive;
    fs::path out;
    std::set<std::string> expected;

    Scratch()
    {
        const char* shm = "/dev/shm";
        std::string pattern = (fs::is_directory(shm) ? fs::path(shm) : fs::temp_directory_path()) /
                              "unlha-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        archive = root / "archive.lzh";
        // Nested, so that a member escaping by a few levels still lands in
        // the scratch directory and is seen.
        out = root / "l1" / "l2" / "l3" / "out";
        fs::create_directories(out);
        expected = {"archive.lzh", "l1", "l1/l2", "l1/l2/l3", "l1/l2/l3/out"};
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    {
        std::ofstream f(scratch.archive, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The last byte picks the collision mode, so both are exercised.
    const bool renameTaken = size > 0 && (data[size - 1] & 1) != 0;
    tessaro::unlha::ExpandArchive(scratch.archive.string(), scratch.out.string(), renameTaken);

    for (const auto& entry : fs::recursive_directory_iterator(scratch.root)) {
        const std::string rel = fs::relative(entry.path(), scratch.root).string();
        if (rel.rfind("l1/l2/l3/out/", 0) != 0 && scratch.expected.count(rel) == 0) {
            std::fprintf(stderr, "written outside the output directory: %s\n", rel.c_str());
            std::abort();
        }
    }
    for (const auto& entry : fs::directory_iterator(scratch.out)) {
        fs::remove_all(entry.path());
    }
    return 0;
}
