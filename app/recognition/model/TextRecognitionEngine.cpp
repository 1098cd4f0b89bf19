/*
 * Names a recognition level, treating whatever is not accurate as "fast", and defines the
 * interfaces' virtual destructors.
 */
#include "TextRecognitionEngine.h"

namespace zs {

const char* textRecognitionLevelName(TextRecognitionLevel level) {
    return level == TextRecognitionLevel::accurate ? "accurate" : "fast";
}

TextRecognitionRequest::~TextRecognitionRequest() = default;
TextRecognitionEngine::~TextRecognitionEngine() = default;

} // namespace zs
