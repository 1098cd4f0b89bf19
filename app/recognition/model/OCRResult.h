#pragma once

#include "RecognizedTextLine.h"

#include <QString>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

/// Who recognised the text; one provider only.
enum class OCRProviderKind { apple };

struct OCRProviderKinds {
    static const std::vector<OCRProviderKind>& allCases();
    static std::string_view rawValue(OCRProviderKind kind);
    static std::optional<OCRProviderKind> fromRawValue(std::string_view raw);
};

/// The text of one successful run.
struct OCRResult {
    QString text;
    /// In reading order; empty when the text came from the analyser's transcript.
    std::vector<RecognizedTextLine> lines;
    OCRProviderKind provider = OCRProviderKind::apple;

    /// The lines' texts joined by line feeds, trimmed.
    static OCRResult fromLines(std::vector<RecognizedTextLine> lines);
    /// The trimmed transcript (empty without an analysis), without lines.
    static OCRResult fromTranscript(const std::optional<QString>& transcript);

    bool operator==(const OCRResult& other) const = default;
};

/// The failures the service reports. The text shown to the user is the same for all of them.
class OCRProviderError : public std::exception {
public:
    enum class Case { image, response, timeout };

    explicit OCRProviderError(Case value) : m_case(value) {}
    Case value() const { return m_case; }
    const char* what() const noexcept override;
    /// The localised "OCR_Error" of the interface language.
    QString localizedDescription() const;

    bool operator==(const OCRProviderError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

} // namespace zs
