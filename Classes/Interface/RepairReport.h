#pragma once
// The application's only caller of libQeRepairReport: a path becomes the library's JSON report,
// and the report a RepairReportAnalysisResult. Stateless; any thread. Each call blocks until the
// library is done (bounded by timeoutMs per attempt). Failures come back as one AppError of the
// domain "com.quennard.Mendcraft.RepairReport"; nothing throws and nothing is logged.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "Model/AppError.h"

class RepairReportAnalysisResult;
struct qe_repair_report_options;

struct RepairReportOptions
{
    quint32 timeoutMs = 5000;
    quint32 samplePoints = 3;
    quint32 framesPerSample = 5;
    quint32 reserved = 0;
};

class RepairReport
{
public:
    RepairReport() = delete;

    static QString errorDomain();
    static RepairReportOptions defaultOptions();

    // The JSON report text, or nullopt with *error filled.
    static std::optional<QString> analyzeFileAtPath(const QString& path,
                                                    const RepairReportOptions& options,
                                                    AppError* error = nullptr);
    static std::optional<QString> JSONStringByAnalyzingFileAtPath(const QString& path,
                                                                  AppError* error = nullptr);
    static std::shared_ptr<RepairReportAnalysisResult>
    analysisResultFromJSONString(const QString& json, AppError* error = nullptr);
    static std::shared_ptr<RepairReportAnalysisResult> analyzeFileAtPath(const QString& path,
                                                                         AppError* error = nullptr);
    // Damage 30, no codes: what the health report shows for a file without an analysis.
    static std::shared_ptr<RepairReportAnalysisResult> fallbackResult();

    // The library call. Tests install a scripted fake; nullptr restores the linked library.
    using AnalyzeFunction = int32_t (*)(const char* path, const qe_repair_report_options* options,
                                        char* out, size_t outSize, size_t* outRequired);
    static AnalyzeFunction analyzeFunction();
    static void setAnalyzeFunction(AnalyzeFunction function);
};
