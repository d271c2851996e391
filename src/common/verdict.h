#pragma once
// What a judge hands back to the run: the report lines of its stage, in the report's order,
// and the stage's bits of the result mask.

#include "common/report.h"
#include "common/result_flags.h"

struct StageVerdict {
    ReportLines lines;
    ResultFlags bits = 0;
};
