#pragma once
// The first pass of a checked write: every kept stream decoded, each packet flagged (PacketFlag)
// by whether it decodes cleanly, so that the write leaves out what does not.
#include "MediaIO.h"

#include <QString>

#include <vector>

struct AVCodecParameters;

namespace MediaIO {

class DecoderLogWatch;
class DigestTable;

// The check of an indexed stream: its groups of pictures (key frame to key frame) decoded side by
// side, each by a decoder of its own on one thread, so each group is judged as the one decoder of
// a sequential check judges it (a group starts from its key frame either way). A key frame whose
// group refers back past it (an open group of pictures) is decoded alone by the codec, which
// leaves out the pictures that would need the earlier group; they are marked Unjudged and judged
// when written (see writePass) and by decoding the result. Where a group is damaged, the pictures after the damage that the decoder confirms
// whole are found as well (recoverAfterDamage). digests receives each packet's digest as the check
// read it, kept in digestFolder. False when a packet could not be had or its digest kept: the
// caller then checks sequentially.
bool checkIndexed(const PacketSource& src, int stream, const AVCodecParameters* par, DecoderLogWatch& logWatch,
                  std::vector<unsigned char>& flags, DigestTable& digests, const QString& digestFolder);

// The check of the streams marked in `streams`, decoded in the order src.next() gives from where
// it stands: their flags are set, indexed by each packet's place in its stream. False when the
// decoding could not be set up.
bool checkInOrder(PacketSource& src, const std::vector<bool>& streams, DecoderLogWatch& logWatch,
                  std::vector<std::vector<unsigned char>>& flags);

} // namespace MediaIO
