/*
 * Times one compile and run of the script named by VM_BENCH, printing its output and the seconds;
 * the DISABLED_ prefix keeps it out of ordinary gtest runs.
 */
#include <chrono>
#include <fstream>
#include <sstream>
#include "tests/unit/vm_source_env.h"
TEST(DISABLED_VmBenchTmp, Run) {
    const char *path = getenv("VM_BENCH");
    std::ifstream f(path);
    std::stringstream ss; ss << f.rdbuf();
    std::string src = ss.str();
    vt_test_start({32 * 1024 * 1024, 64 * 1024});
    auto t0 = std::chrono::steady_clock::now();
    std::string out = vm_source::run(src.c_str());
    auto t1 = std::chrono::steady_clock::now();
    printf("%s%.3f s\n", out.c_str(), std::chrono::duration<double>(t1 - t0).count());
    vt_test_stop();
}
