#pragma once
// The second pass of a checked write: what its check left clean, written into a container.
#include "MediaIO.h"

#include <QString>

#include <vector>

struct AVOutputFormat;

namespace MediaIO {

class DigestTable;

// Per packet of each stream: whether it lies in a group (key frame to key frame) that is carried
// over through a PictureBridge, because damage in it would cost the rest of the group.
std::vector<std::vector<bool>> bridgedGroups(PacketSource& src, const std::vector<bool>& keep,
                                             const std::vector<std::vector<unsigned char>>& flags);

// Each bridged group's packets before its damage are written as they are: its bridge starts at
// PictureBridge::firstBridged, from the presentation times read here (one more read of the
// source, only when some group is bridged). A group whose damaged pictures are all ones no other
// picture uses (PictureBridge::unreferenced) is not bridged at all: those pictures are left out
// (flagged Omit, so no drop starts there) and every other picture is written as it is. A source
// that cannot be read again keeps its bridges over whole groups.
void startBridgesAtDamage(PacketSource& src, std::vector<std::vector<unsigned char>>& flags,
                          std::vector<std::vector<bool>>& bridged);

// Second pass: writes the clean packets of the kept streams into partial in container fmt; the
// packets of bridged groups go through a PictureBridge instead. *checked receives the picture
// streams written exactly as their check decoded them, from the check's digests (a stream with
// none was checked in order and is left out).
WriteResult writePass(PacketSource& src, const std::vector<bool>& keep,
                      const std::vector<std::vector<unsigned char>>& flags,
                      const std::vector<std::vector<bool>>& bridged,
                      std::vector<DigestTable>& digests, const AVOutputFormat* fmt,
                      const QString& partial, CheckedPictures* checked);

} // namespace MediaIO
