#pragma once
// Codes the application reads from the document service.
namespace DocumentCodes {

enum : int {
    Success = 0,
    Unsupported = -1,      // not a document this service repairs, or unreadable
    NothingRecovered = -2,
    NotWritable = -3,
    UnusableSample = -4,
};

} // namespace DocumentCodes
