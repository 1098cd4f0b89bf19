#pragma once

#include "Annotation.h"

namespace zs {

/// Whether two marks are the same, field by field, for the kind they share; marks of two
/// kinds never are. Numbers compare exactly (a NaN is never equal, not even to itself),
/// pictures by identity and paths by value. A mosaic's rendered picture is not compared:
/// two pieces that differ only in it are equal. Pure.
bool annotationsEqual(const Annotation& a, const Annotation& b);

} // namespace zs
