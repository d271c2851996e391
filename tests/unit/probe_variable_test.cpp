// The text that tells a worker which probe to run, on which pipe, for which run: what the
// run writes reads back, and nothing else is taken for it.

#include <gtest/gtest.h>

#include <string>

#include "app/probe_process.h"

namespace {

TEST(ProbeVariable, WhatTheRunWritesReadsBack) {
    for (const ProbeVariable& v : {ProbeVariable{ProbeKind::Inventory, 3, 1},
                                   ProbeVariable{ProbeKind::OpenGl, 0, 4294967295u},
                                   ProbeVariable{ProbeKind::Vulkan, 0x7FFFFFFFFFFFull, 123456}}) {
        EXPECT_EQ(parseProbeVariable(formatProbeVariable(v)), v) << formatProbeVariable(v);
    }
    EXPECT_EQ(formatProbeVariable({ProbeKind::Vulkan, 3, 812}), "vulkan 3 812");
}

TEST(ProbeVariable, AnythingElseIsNotAVariable) {
    for (const char* text : {"", "vulkan", "vulkan 3", "vulkan 3 ", "vulkan  3 812", "vulkan 3 812 ", "vulkan 3 812 9",
                             "Vulkan 3 812", "metal 3 812", "vulkan -3 812", "vulkan 3 +812", "vulkan x 812",
                             "vulkan 3 12345678901234567890", " vulkan 3 812"}) {
        EXPECT_FALSE(parseProbeVariable(text)) << '"' << text << '"';
    }
}

}  // namespace
