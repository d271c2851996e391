#include "report_capture.h"
