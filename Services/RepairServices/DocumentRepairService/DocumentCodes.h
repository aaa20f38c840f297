#pragma once
// Codes the application reads from the document service.
namespace DocumentCodes {

enum : int {
    Success = 0,
    Unsupported = -1,      // not a document this service repairs, or unreadable
    NothingRecovered = -2, // nothing survives, or the result fails its check and is not written
    NotWritable = -3,
    UnusableSample = -4,   // the sample is not a package of the same kind
    Unreadable = -5,       // the source is there but may not be read
};

} // namespace DocumentCodes
