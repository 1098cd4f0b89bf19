#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zs {

/// A failure of the updater: a domain, an integer code and a localized description, the form
/// in which every updater error reaches a log line or a reply text.
struct UpdaterError {
    std::string domain;
    int code = 0;
    std::string localizedDescription;

    bool operator==(const UpdaterError&) const = default;
};

/// A value or the error that prevented it.
template <typename T>
class UpdaterResult {
public:
    UpdaterResult(T value) : m_content(std::move(value)) {}
    UpdaterResult(UpdaterError error) : m_content(std::move(error)) {}

    bool hasValue() const { return m_content.index() == 0; }
    explicit operator bool() const { return hasValue(); }
    /// Only when hasValue().
    const T& value() const& { return std::get<0>(m_content); }
    T&& value() && { return std::get<0>(std::move(m_content)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }
    /// Only when !hasValue().
    const UpdaterError& error() const { return std::get<1>(m_content); }

private:
    std::variant<T, UpdaterError> m_content;
};

} // namespace zs
