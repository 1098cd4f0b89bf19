#include "UpdateMode.h"

namespace zs {

std::optional<UpdateMode> updateModeFromText(std::string_view value) {
    for (UpdateMode mode : {UpdateMode::normal, UpdateMode::mandatory, UpdateMode::silent})
        if (text(mode) == value)
            return mode;
    return std::nullopt;
}

std::string_view text(UpdateMode mode) {
    switch (mode) {
    case UpdateMode::normal:
        return "normal";
    case UpdateMode::mandatory:
        return "mandatory";
    case UpdateMode::silent:
        return "silent";
    }
    return "normal";
}

} // namespace zs
