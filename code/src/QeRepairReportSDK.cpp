/*
 * Implements the C calls that run no analysis; they share no state, so a host may call them
 * anytime.
 */
#include "QeRepairReportSDK.h"

extern "C" int32_t qe_repair_report_init(const char* first, const char* second)
{
    if (first == nullptr || second == nullptr || first[0] == '\0' || second[0] == '\0')
        return 1;
    return 0;
}

extern "C" void qe_repair_report_deinit(void) {}

extern "C" const char* qe_repair_report_version(void)
{
    return "2.0.0.0";
}
