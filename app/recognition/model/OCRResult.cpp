/*
 * Builds recognition results from lines or from a plain transcript, and turns the provider and
 * error values into text. Both builders trim, so text without content ends up empty and callers
 * can test just that.
 */
#include "OCRResult.h"

#include "LocalizedBundle.h"

namespace zs {

const std::vector<OCRProviderKind>& OCRProviderKinds::allCases() {
    static const std::vector<OCRProviderKind> cases{OCRProviderKind::apple};
    return cases;
}

std::string_view OCRProviderKinds::rawValue(OCRProviderKind) {
    return "apple";
}

std::optional<OCRProviderKind> OCRProviderKinds::fromRawValue(std::string_view raw) {
    if (raw == "apple")
        return OCRProviderKind::apple;
    return std::nullopt;
}

OCRResult OCRResult::fromLines(std::vector<RecognizedTextLine> lines) {
    QStringList texts;
    texts.reserve(qsizetype(lines.size()));
    for (const RecognizedTextLine& line : lines)
        texts.append(line.text);
    OCRResult result;
    // Trimming works on the joined text, so blank lines at either end vanish from it, while they
    // stay in `lines`.
    result.text = texts.join(QLatin1Char('\n')).trimmed();
    result.lines = std::move(lines);
    return result;
}

OCRResult OCRResult::fromTranscript(const std::optional<QString>& transcript) {
    OCRResult result;
    // A missing transcript and a blank one give the same empty text.
    result.text = transcript.value_or(QString()).trimmed();
    return result;
}

const char* OCRProviderError::what() const noexcept {
    switch (m_case) {
    case Case::image:
        return "OCRProviderError.image";
    case Case::response:
        return "OCRProviderError.response";
    case Case::timeout:
        return "OCRProviderError.timeout";
    }
    return "OCRProviderError";
}

QString OCRProviderError::localizedDescription() const {
    return localized(QStringLiteral("OCR_Error"));
}

} // namespace zs
