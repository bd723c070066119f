// Every kept fuzz input, one test each, named after its file: a fix that
// comes undone shows up here without running the fuzzers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace tavrix::fuzz {
namespace {

struct KeptInput {
    std::string target;  // folder: hex_loader or reply
    std::filesystem::path file;
};

std::vector<KeptInput> keptInputs() {
    std::vector<KeptInput> inputs;
    for (const char* target : {"hex_loader", "reply"}) {
        const std::filesystem::path folder = std::filesystem::path(TAVRIX_FUZZ_INPUTS) / target;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file()) inputs.push_back({target, entry.path()});
    }
    std::sort(inputs.begin(), inputs.end(),
              [](const KeptInput& a, const KeptInput& b) { return a.file < b.file; });
    return inputs;
}

std::string testName(const ::testing::TestParamInfo<KeptInput>& info) {
    std::string name = info.param.target + "_" + info.param.file.filename().string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

class KeptFuzzInput : public ::testing::TestWithParam<KeptInput> {};

TEST_P(KeptFuzzInput, ReplaysWithoutFinding) {
    std::ifstream in(GetParam().file, std::ios::binary);
    ASSERT_TRUE(in) << GetParam().file;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // A broken property aborts inside the target with its message.
    if (GetParam().target == "hex_loader")
        EXPECT_EQ(hexLoaderTarget(bytes.data(), bytes.size()), 0);
    else
        EXPECT_EQ(replyTarget(bytes.data(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Kept, KeptFuzzInput, ::testing::ValuesIn(keptInputs()), testName);

}  // namespace
}  // namespace tavrix::fuzz
