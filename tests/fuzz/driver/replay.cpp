// Runs a fuzz target over files of inputs without libFuzzer, so the normal
// test suite checks every target's properties on its seed corpus with the
// normal compiler. Arguments: files or directories (all files below them).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize);
extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv) __attribute__((weak));

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    std::vector<fs::path> aryFiles;
    for (int i = 1; i < argc; i++) {
        // Absolute: a target may change its working directory.
        fs::path path = fs::absolute(argv[i]);
        if (fs::is_directory(path)) {
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path))
                if (entry.is_regular_file())
                    aryFiles.push_back(entry.path());
        } else {
            aryFiles.push_back(path);
        }
    }
    std::sort(aryFiles.begin(), aryFiles.end());
    if (aryFiles.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    for (const fs::path& path : aryFiles) {
        std::ifstream in(path, std::ios::binary);
        std::string strData((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::printf("%s (%zu bytes)\n", path.filename().c_str(), strData.size());
        std::fflush(stdout);
        // A copy of exactly the input's size, as libFuzzer passes it.
        std::vector<uint8_t> buf(strData.begin(), strData.end());
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    std::printf("%zu inputs, every property held\n", aryFiles.size());
    return 0;
}
