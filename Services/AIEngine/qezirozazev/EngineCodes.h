#pragma once
// How a run of the engine ended, as it reports it on its last line ("endCode N"). 0 is success;
// the others are ours, above the codes the application itself uses.
namespace EngineCodes {
constexpr int kSuccess = 0;
constexpr int kModelUnavailable = 771;
constexpr int kInputUnreadable = 772;
constexpr int kOutputTaken = 773;
constexpr int kOutputFailed = 774;
constexpr int kModelDamaged = 775;
constexpr int kBadArguments = 776;
} // namespace EngineCodes
