#pragma once

#include <memory>

namespace zs {

/// Lets an object hand `this` to queued work safely: the work captures a token and runs only
/// while the guard (a member of the object) lives. The check and the object's destruction must
/// happen on one thread (normally the main queue); the token keeps nothing alive.
class LifetimeGuard {
public:
    class Token {
    public:
        Token() = default;
        /// False once the guard is gone (or for a default token).
        bool alive() const { return !m_flag.expired(); }
        explicit operator bool() const { return alive(); }

    private:
        friend class LifetimeGuard;
        explicit Token(std::weak_ptr<const char> flag) : m_flag(std::move(flag)) {}
        std::weak_ptr<const char> m_flag;
    };

    LifetimeGuard() : m_flag(std::make_shared<const char>()) {}
    LifetimeGuard(const LifetimeGuard&) = delete;
    LifetimeGuard& operator=(const LifetimeGuard&) = delete;

    Token token() const { return Token(m_flag); }

private:
    std::shared_ptr<const char> m_flag;
};

} // namespace zs
