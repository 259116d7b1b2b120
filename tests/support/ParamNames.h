#pragma once
// Names for table-driven (parameterised) tests, made from each case's `name`
// text: letters and digits kept, everything else turned into '_'.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace fixtures
{
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& test)
{
    std::string name;
    for (const char* c = test.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}
} // namespace fixtures
