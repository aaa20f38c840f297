#pragma once
// What differs between the four tools of the enhancement page, one constant row each: a page
// looks its row up once, when it is given its type, and asks the row instead of comparing types.
// Beside it, what the engine is given for each model a file can have chosen.
#include <QtGlobal>

#include <array>
#include <span>

struct EnhancePageTraits
{
    // 2 video enhancement, 3 video colorization, 4 photo enhancement, 5 photo colorization.
    qint64 pageType;
    const char* label; // in logs: "video enhancement"
    bool photo;
    bool colorizer;
    // The repair engine's kind whose delegate slot the page takes (its imports end there).
    quint64 repairKind;
    // The model tiles in order (0 "General Model", 1 "Denoise Model", 2 "Face Model", 3 "Anime
    // Model"); -1 leaves a tile as it is. The third tile shows only when the tool offers it.
    std::array<qint32, 3> modelTiles;
    bool thirdModelShown;
    // The model a file is given when the page is set up or its file replaced.
    qint32 defaultModel;
    // Localizable keys of the start button and of the mode group's title.
    const char* startTitleKey;
    const char* modeTitleKey;
    // The "Before" label of the source in the preview.
    const char* beforeKey;
    // The widest output the size chooser offers; the custom size and the zoom bar are a photo's.
    double maxOutputWidth;
    bool customSizeShown;
    bool zoomShown;
    // The video settings panel, with its cloud mode (unless the site tag withholds both).
    bool settingsPanel;
    bool cloudAvailable;
    // A model package can be had for the tool (none exists for colorization here); its kind for
    // the engine client's downloads (0 photo, 1 video).
    bool modelPackageAvailable;
    quint64 modelPackageKind;
    // The page's cache folder inside the engine's cache.
    const char* cacheFolderName;
    // The model number a selected tile stores in the file, tile by tile; -1: the tile leaves the
    // file's model alone. Results are recorded and looked up by these numbers, so they never change.
    std::array<qint32, 3> storedModels;
};

// Video enhancement, video colorization, photo enhancement, photo colorization.
std::span<const EnhancePageTraits> enhancePageTypes();
// The row of a page type; for any other type (a page not yet given one), a row that shows the
// video look with no tool of its own.
const EnhancePageTraits& enhancePageTraits(qint64 pageType);

// ---- Model choices ------------------------------------------------------------------------------
// The general model: the enhancement tools' default, and the model of a cloud run and of its local
// fallback.
inline constexpr qint32 generalEnhanceModel = 4;

// One row per model number a file stores as its choice (FileModel::selectedModel): the engine's
// model index (QeZirozazevData::type, whose identifier the engine client names) on a photo tool
// and on a video tool, and whether faces are refined. The page's local run, the cloud run's local
// fallback and the export sheet all read these rows.
struct EnhanceModelChoice
{
    qint32 selectedModel;
    qint32 photoEngineType;
    qint32 videoEngineType;
    bool faceRefinement;
};

// What the engine is asked to run for a choice.
struct EnhanceEngineModel
{
    qint32 type = 0;
    bool faceRefinement = false;
};

std::span<const EnhanceModelChoice> enhanceModelChoices();
// The engine model of `selectedModel` on a photo or a video tool; a number without a row goes to
// the engine as it is, without face refinement.
EnhanceEngineModel enhanceEngineModel(qint32 selectedModel, bool photo);
