// Names of parameterised test cases, made from each case's description.
#pragma once

#include <string>

// The letters and digits of a description: "zero source width" names "zerosourcewidth".
std::string test_name(const char* description);

// For INSTANTIATE_TEST_SUITE_P: names each case by its `what`.
struct NameByWhat {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return test_name(info.param.what);
    }
};
