// Names the instances of a table-driven test after the `name` of each case.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& case_info) const {
        return case_info.param.name;
    }
};
