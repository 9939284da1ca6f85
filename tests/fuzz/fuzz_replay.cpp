// Replays fuzz inputs through a harness without libFuzzer, for the normal builds:
//   fuzz_<target>_replay path...
// Every file named, and every file in a folder named, goes once through the harness
// entry, in name order; a harness that finds a fault aborts, as under the fuzzer. A
// folder that does not exist is skipped; no input at all is an error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

namespace {

void add_inputs(const fs::path &path, std::vector<fs::path> *inputs) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        inputs->push_back(path);
        return;
    }
    if (!fs::is_directory(path, ec)) {
        return;
    }
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(path, ec)) {
        if (e.is_regular_file(ec)) {
            inputs->push_back(e.path());
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        add_inputs(argv[i], &inputs);
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    LLVMFuzzerInitialize(&argc, &argv);
    for (const fs::path &p : inputs) {
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "%s\n", p.c_str());
        // An empty vector may have no storage: hand the harness a valid pointer anyway.
        static const uint8_t nothing = 0;
        LLVMFuzzerTestOneInput(data.empty() ? &nothing : data.data(), data.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
