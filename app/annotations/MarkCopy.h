#pragma once

#include <utility>

namespace zs {

/// A copy of the mark with one field replaced: marks are values, and every restyle, move or
/// turn that changes a single field is this.
template <typename Mark, typename Field, typename Value>
Mark copyWith(const Mark& mark, Field Mark::*field, Value&& value) {
    Mark copy = mark;
    copy.*field = std::forward<Value>(value);
    return copy;
}

} // namespace zs
