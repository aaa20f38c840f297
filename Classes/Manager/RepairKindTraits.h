#pragma once
// What differs between the four kinds the repair engine knows, one constant row each. Everything
// the engine keeps per kind lives in one record per row; a row's place in repairKinds() is its
// record's place in the engine.
#include <chrono>
#include <functional>
#include <optional>
#include <span>

#include "Manager/RepairServiceProtocol.h"
#include "Model/RepairFileType.h"

class QString;
class RepairServiceManager;

struct RepairKindTraits
{
    RepairFileType kind;
    const char* label;       // in logs: "video"
    const char* serviceName; // the service the registry starts for the kind
    const char* saveFolder;  // in the parent of the private temporary folder
    // How long a quick repair call waits for its service.
    std::chrono::seconds callTimeLimit;
    // What the analytics of a repaired file carry, and what its outputs keep of the source.
    bool readsDimensions;
    bool readsDuration;
    bool keepsDeviceModel;
    // An archive is unpacked by its service: it needs room for several times its size.
    bool checksZipSpace;
    // A quick call answered at once without a result restarts its service once and asks again;
    // the other services are not slow to start.
    bool retriesEarlyAnswer;

    // The requests of the kind's service: its initialisation (blocking, see RepairServiceManager),
    // its quick repair (source, output) and its advanced repair (source, sample, output).
    using Initialise = void (*)(RepairServiceManager& manager, const QString& path, const std::function<void(bool ready)>& completion);
    using QuickRequest = RepairServiceProtocol::Call (RepairServiceProtocol::*)(
        const QString&, const QString&, RepairServiceProtocol::CodeReply, RepairServiceProtocol::Semaphore) const;
    using ProRequest = RepairServiceProtocol::Call (RepairServiceProtocol::*)(
        const QString&, const QString&, const QString&, RepairServiceProtocol::CodeReply, RepairServiceProtocol::Semaphore) const;
    Initialise initialise;
    QuickRequest quickRequest;
    ProRequest proRequest;
};

// Video, photo, document, audio.
std::span<const RepairKindTraits> repairKinds();
// The row's place in repairKinds(); nothing for kinds the engine does not repair.
std::optional<std::size_t> repairKindIndex(RepairFileType kind);
// The kind's row; audio's for kinds the engine does not repair (the engine's long-standing fallback).
const RepairKindTraits& repairKindTraitsOrAudio(RepairFileType kind);
