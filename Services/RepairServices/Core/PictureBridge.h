#pragma once
// A damaged group of H.264 or H.265 pictures (key frame to key frame) carried over into a checked write
// as a player shows it: the group's pictures before the damage are written as they are, and from
// the damage on its packets are decoded as a player decodes them, damaged ones included (the
// decoder conceals what it cannot read from the pictures around it), and the pictures that come
// out encoded again, starting with a key frame of their own. Dropping the damaged pictures alone
// is no answer where later pictures of the group refer back to them: a player would stumble over
// the rest of the group, and dropping up to the next key frame loses all of it (often the rest of
// a phone clip). Damaged pictures that no other picture refers to (unreferenced) are left out
// alone instead, and their group needs no bridge (see MediaIO::startBridgesAtDamage).
//
// The new pictures carry their own parameter sets in the stream. H.264's take ids the source does
// not use, so the source's pictures around them still decode with the parameter sets of the
// container; H.265's encoder takes the source's ids, so the container's parameter sets are put
// back into the stream before the source's next key frame (containerParameterSets). Their timestamps are the decoded pictures' own, with decoding times that keep the
// source's lag behind presentation and only go forward.
//
// One bridge per damaged group, on the writing thread.
#include "MediaIO.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecParameters;
struct AVFormatContext;
struct AVPacket;

class PictureBridge
{
public:
    // Whether the stream's groups can be carried over: H.264 (framed as in MP4, or by start codes
    // as in a transport stream) whose parameter sets leave our id free, or H.265 (framed either
    // way); 8-bit 4:2:0, and an encoder at hand.
    static bool possible(const AVCodecParameters* par);
    // Whether the source's next key frame after a bridge needs containerParameterSets() before it.
    static bool replacesParameterSets(const AVCodecParameters* par);
    // An H.264 stream's avcC configuration with the bridges' parameter sets added after its own,
    // so that a player that reads them only from the container finds them too; empty when the
    // stream has no avcC or they cannot be made (the stream then carries them alone).
    static std::vector<uint8_t> configurationWithOwnSets(const AVCodecParameters* par, int tbNum, int tbDen);
    // The container's parameter sets as NAL units framed as the stream's packets are.
    static std::vector<uint8_t> containerParameterSets(const AVCodecParameters* par);
    // Where a bridge over the group [begin, end) of a stream starts, its first damaged packet at
    // damaged (places in decoding order, pts each packet's presentation time, AV_NOPTS_VALUE where
    // unknown): the packets before it are written as they are, so it is the last place up to
    // damaged where every picture before it is shown before every picture from it on (with
    // pictures that lead in decoding order, not always damaged itself); begin when there is none.
    static size_t firstBridged(const std::vector<int64_t>& pts, size_t begin, size_t damaged, size_t end);
    // Whether the H.264 or H.265 packet data (framed as the stream's packets are) holds a picture
    // no later picture refers to: every slice an H.264 one with nal_ref_idc 0, or an H.265
    // sub-layer non-reference one; false when it has no slice that can be read. *temporalId: the
    // highest H.265 temporal id of its slices (0 for H.264), read for any picture with a slice.
    // Such a picture of the sub-layer at the top of its group is used by no other picture.
    static bool unreferenced(const AVCodecParameters* par, const uint8_t* data, size_t size, int* temporalId);

    // A bridge for the group that starts with key (timestamps in the stream's time base
    // tbNum/tbDen), writing into stream outStream of oc; null when the decoder or the encoder
    // cannot be opened. shownUpTo: the presentation time of the last picture the stream has shown
    // so far (AV_NOPTS_VALUE: none); pictures up to it are not shown again. Pushing the previous
    // group's packets first lets the pictures that lead the key frame but refer past it (an open
    // group) decode; they are the only ones of those a bridge writes. A bridge that starts inside
    // its group (firstBridged) is pushed the group's packets before it the same way: they are
    // written as they are, and shownUpTo covers them.
    static std::unique_ptr<PictureBridge> open(const AVCodecParameters* par, int tbNum, int tbDen,
                                               const AVPacket* key, AVFormatContext* oc, int outStream,
                                               int64_t shownUpTo);
    ~PictureBridge();
    PictureBridge(const PictureBridge&) = delete;
    PictureBridge& operator=(const PictureBridge&) = delete;

    // One packet of the group, in decoding order; negative when writing failed. *lastDts is the
    // stream's last decoding time written (in the source's time base), kept up to date.
    int push(const AVPacket* pkt, int64_t* lastDts);
    // The rest of the group; negative when writing failed.
    int finish(int64_t* lastDts);
    // Pictures written so far, and the presentation time of the last.
    int64_t pictures() const;
    int64_t shownUpTo() const;

private:
    PictureBridge();
    struct Private;
    std::unique_ptr<Private> d;
};
