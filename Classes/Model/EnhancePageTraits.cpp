#include "Model/EnhancePageTraits.h"

#include "Model/RepairFileType.h"

namespace {

constexpr quint64 kNoRepairKind = 8;

// clang-format off
constexpr EnhancePageTraits kPageTypes[] = {
    // type label                  photo  color  repair kind  tiles      third  model start title         mode title     before          max    custom zoom   panel  cloud  package kind cache folder  stored models
    {2, "video enhancement",       false, false, VideoRepair, {0, 2, 3}, true,  generalEnhanceModel, "Start enhancing",  "AI Enhance",  "Before_video", 8000,  false, false, true,  true,  true,  1, "UIOPKKL2", {4, 3, 5}},
    {3, "video colorization",      false, true,  VideoRepair, {0, 2, -1}, false, 0, "Start colorizing", "AI Colorize", "Before_video", 8000,  false, false, false, false, false, 1, "UIOPKKL2", {0, 2, -1}},
    {4, "photo enhancement",       true,  false, PhotoRepair, {0, 1, 2}, true,  generalEnhanceModel, "Start enhancing",  "AI Enhance",  "Before_image", 30000, true,  true,  false, false, true,  0, "UIOPKKL1", {4, 1, 3}},
    {5, "photo colorization",      true,  true,  PhotoRepair, {0, 2, -1}, false, 0, "Start colorizing", "AI Colorize", "Before_image", 30000, true,  true,  false, false, false, 0, "UIOPKKL1", {0, 2, -1}},
};
// A page not given a tool yet: the video look, no repair kind, no panel, no package.
constexpr EnhancePageTraits kNoTool =
    {-1, "no tool",                false, false, kNoRepairKind, {0, 2, -1}, true, generalEnhanceModel, "Start enhancing", "AI Enhance", "Before_video", 8000, false, false, false, false, true, 1, "UIOPKKL2", {4, -1, -1}};

// The engine's model indexes: 0 colorization, 1 denoising, 3 face enhancement, 6 fast face,
// 7 fast (the engine client's table of identifiers).
constexpr EnhanceModelChoice kModelChoices[] = {
    // selected  photo  video  faces
    {0,          0,     0,     false},
    {1,          1,     1,     false},
    {2,          0,     0,     true},
    {3,          3,     6,     false},
    {generalEnhanceModel, 1, 7, false},
};
// clang-format on

} // namespace

std::span<const EnhancePageTraits> enhancePageTypes()
{
    return kPageTypes;
}

const EnhancePageTraits& enhancePageTraits(qint64 pageType)
{
    for (const EnhancePageTraits& row : kPageTypes) {
        if (row.pageType == pageType)
            return row;
    }
    return kNoTool;
}

std::span<const EnhanceModelChoice> enhanceModelChoices()
{
    return kModelChoices;
}

EnhanceEngineModel enhanceEngineModel(qint32 selectedModel, bool photo)
{
    for (const EnhanceModelChoice& row : kModelChoices) {
        if (row.selectedModel == selectedModel)
            return {photo ? row.photoEngineType : row.videoEngineType, row.faceRefinement};
    }
    return {selectedModel, false};
}
