#pragma once

// Container walks for the indexed video formats: ISO base media boxes, AVI RIFF chunks and the
// top of a Matroska file. Each seeks from element to element by the sizes the file declares
// and reads only headers and sample-table counts and offsets, so a file of any size is walked
// in bounded memory. WalkIsoBmff, WalkAvi and WalkMatroska (declared in AnalysisStages.h) open
// their own file and return what they saw; the Evaluate functions turn that into findings, also
// after a time-out. The level walkers are exposed for tests and tools.
//
// Every size from the file is 64-bit and compared as "size > end - position", never as
// "position + size > end", so no declared size can wrap a position back into the file.

#include <cstdint>

#include "AnalysisStages.h"

namespace qe_repair_report {

class BinaryFile;

// Walks the ISO boxes in [start, end) at nesting depth, descending into container boxes.
// Depth 16 and deeper is not read.
void ParseIsoBoxes(const BinaryFile& file, uint64_t start, uint64_t end, uint64_t fileSize,
                   uint32_t depth, IsoBmffState& state, Analysis& analysis,
                   const Deadline& deadline);

// True for the box types whose payload is itself a sequence of boxes.
bool IsoContainer(uint32_t type);

// Walks the RIFF chunks in [start, end) at nesting depth, descending into lists other than
// "movi". Depth 12 and deeper is not read.
void ParseAviChunks(const BinaryFile& file, uint64_t start, uint64_t end, uint32_t depth,
                    AviState& state, Analysis& analysis, const Deadline& deadline);

// Reads one EBML variable-length integer at offset. Identifiers keep their length marker bit
// and are at most 4 bytes; sizes lose it, and unknownSize says all value bits were ones.
// False on a read failure, a zero first byte or an identifier longer than 4 bytes.
bool ReadEbmlVint(const BinaryFile& file, uint64_t offset, bool isId, uint64_t& value,
                  uint32_t& length, bool& unknownSize);

}  // namespace qe_repair_report
